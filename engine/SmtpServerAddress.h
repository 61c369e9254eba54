#pragma once

#include "mail/SendMailTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where the mail server is, from the "#SMTP" text: "host" or "host:port" (port 25, no
// encryption: the dialogue as it always was), "smtp://host[:port]" (STARTTLS required, port
// 587) or "smtps://host[:port]" (TLS from the first byte, port 465).
struct SmtpServerAddress {
    std::string host;
    std::uint16_t port = 25;
    SmtpSecurity security = SmtpSecurity::None;

    // Nothing when the text names no host or a port that is not a number from 1 to 65535.
    static std::optional<SmtpServerAddress> parse(std::string_view text);
};
