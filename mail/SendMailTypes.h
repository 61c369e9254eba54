#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An ordered list of text lines; assigning one list to another copies the lines.
using StringList = std::vector<std::string>;

// What writing the Action property asks for.
enum class TMailAction : std::uint8_t {
    None = 0,
    Send_Mail = 1,
    Cancel_SendMail = 2,
};

// Progress reported through OnMailInfo.
enum class SendMailInfo : std::uint8_t {
    Server_Connected = 0,
    Reply_Received = 1,
    Data_Sent = 2,
    Server_Disconnected = 3,
    Mail_Accepted = 4,
    Attachment_Started = 5,
    Attachment_Size = 6,
    Attachment_Progress = 7,
    Recipient_Refused = 8,
    Recipient_Sent = 9,
    Text_Size = 10,
    Text_Progress = 11,
    Attachment_Failed = 12,
    Send_Busy = 13,
    Host_Resolved = 14,
    Resolving_Host = 15,
};
inline constexpr std::size_t sendMailInfoCount = 16;

// Errors reported through OnMailError; each ends the send.
enum class SendMailError : std::uint8_t {
    No_Error = 0,
    Winsock_Not_Initialized = 1,
    Network_Down = 2,
    Invalid_Address = 3,
    Internal_Error = 4,
    General_Winsock_Error = 5,
    Connection_Aborted = 6,
    Connection_Reset = 7,
    Timeout = 8,
    Out_Of_Sockets = 9,
    Network_Unreachable = 10,
    Address_Not_Available = 11,
    Connection_Refused = 12,
    Unexpected_Response = 13,
    Cancelled = 14,
    Unknown_Error = 15,
    Address_Resolution_Error = 16,
    Prematurely_Disconnected = 17,
    Mail_Destination_Error = 18,
    Host_Unreachable = 19,
};

// The members' names as they are written in code ("Data_Sent"), for logs and tools.
std::string_view sendMailInfoName(SendMailInfo info);
std::string_view sendMailErrorName(SendMailError error);
