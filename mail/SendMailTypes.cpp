/*
 * Maps the progress and error enums to the names written in code through two constant tables
 * indexed by each enum's value, and picks the usual server port for a security mode. The
 * static_asserts tie each table's length and each enum's last member to its count, so every table
 * must list its names in the enum's numeric order.
 */
#include "mail/SendMailTypes.h"

#include <array>

namespace {

// Indexed by the SendMailInfo value: entry 0 must be Server_Connected, entry 17 Authenticated.
constexpr auto infoNames = std::to_array<std::string_view>({
    "Server_Connected",
    "Reply_Received",
    "Data_Sent",
    "Server_Disconnected",
    "Mail_Accepted",
    "Attachment_Started",
    "Attachment_Size",
    "Attachment_Progress",
    "Recipient_Refused",
    "Recipient_Sent",
    "Text_Size",
    "Text_Progress",
    "Attachment_Failed",
    "Send_Busy",
    "Host_Resolved",
    "Resolving_Host",
    "Tls_Started",
    "Authenticated",
});

constexpr auto errorNames = std::to_array<std::string_view>({
    "No_Error",
    "Winsock_Not_Initialized",
    "Network_Down",
    "Invalid_Address",
    "Internal_Error",
    "General_Winsock_Error",
    "Connection_Aborted",
    "Connection_Reset",
    "Timeout",
    "Out_Of_Sockets",
    "Network_Unreachable",
    "Address_Not_Available",
    "Connection_Refused",
    "Unexpected_Response",
    "Cancelled",
    "Unknown_Error",
    "Address_Resolution_Error",
    "Prematurely_Disconnected",
    "Mail_Destination_Error",
    "Host_Unreachable",
    "Authentication_Failed",
    "Tls_Error",
    "Message_Too_Large",
});

// A member added to an enum without its name here, or the other way round, fails the build.
static_assert(infoNames.size() == sendMailInfoCount
              && static_cast<std::size_t>(SendMailInfo::Authenticated) + 1 == sendMailInfoCount);
static_assert(errorNames.size() == sendMailErrorCount
              && static_cast<std::size_t>(SendMailError::Message_Too_Large) + 1 == sendMailErrorCount);

} // namespace

std::string_view sendMailInfoName(SendMailInfo info)
{
    // at() throws std::out_of_range for a value cast from outside the enum, such as 18, instead of
    // reading past the table.
    return infoNames.at(static_cast<std::size_t>(info));
}

std::string_view sendMailErrorName(SendMailError error)
{
    return errorNames.at(static_cast<std::size_t>(error));
}

std::uint16_t defaultSmtpPort(SmtpSecurity security)
{
    switch (security) {
    case SmtpSecurity::StartTls:
        return 587;
    case SmtpSecurity::ImplicitTls:
        return 465;
    case SmtpSecurity::None:
        break;
    }
    // None, and any value outside the enum, falls through to plain SMTP's 25.
    return 25;
}
