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
    Tls_Started = 16,
    Authenticated = 17,
};
inline constexpr std::size_t sendMailInfoCount = 18;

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
    Authentication_Failed = 20,
    Tls_Error = 21,
    Message_Too_Large = 22,
};
inline constexpr std::size_t sendMailErrorCount = 23;

// How the connection to the server is protected. None: plain text, as SMTP began; StartTls:
// plain text until the server's STARTTLS (RFC 3207), which it must offer; ImplicitTls: TLS
// from the first byte (RFC 8314).
enum class SmtpSecurity : std::uint8_t {
    None = 0,
    StartTls = 1,
    ImplicitTls = 2,
};

// The port a server usually listens on for the mode: 25, 587 (submission, RFC 6409) and 465
// (submissions, RFC 8314).
std::uint16_t defaultSmtpPort(SmtpSecurity security);

// The members' names as they are written in code ("Data_Sent"), for logs and tools.
std::string_view sendMailInfoName(SendMailInfo info);
std::string_view sendMailErrorName(SendMailError error);
