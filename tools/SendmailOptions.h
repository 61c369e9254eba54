#pragma once

#include "mail/AttachmentSlot.h"
#include "mail/SendMailTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The message text is read whole before the send; a longer one is refused (attach it instead).
inline constexpr std::size_t largestMessageTextBytes = std::size_t(64) << 20;

// What vorpa-sendmail was asked to do, read from its command line. Texts are the system's
// 8-bit ISO-8859-1 bytes: arguments and the message text in UTF-8 are converted, other bytes
// are taken as they are.
struct SendmailOptions {
    std::string server;
    std::optional<std::uint16_t> port; // none: the port of the security mode (serverPort())
    std::string fromAddress;
    std::string fromName;
    std::string heloName; // empty: this system's fully qualified name, else its address literal
    std::vector<std::string> to; // "ADDRESS" or "ADDRESS|NAME"
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    std::vector<std::string> headers;
    std::optional<std::string> textFile; // "-" for standard input
    std::vector<AttachmentSlot> attachments;
    int connectTimeout = 30;
    int lookupTimeout = 30;
    int replyTimeout = 60;
    bool events = false;
    bool help = false;
    bool version = false;
    // Encryption and login
    SmtpSecurity security = SmtpSecurity::None;
    std::string user; // AUTH with this login; its password never comes from the command line
    std::optional<std::string> passwordFile;
    // A command that prints an OAuth2 access token, which logs in instead of a password, as
    // --user or the sender; only with TLS.
    std::optional<std::string> oauth2Command;
    // The access token of the desktop's online account of the sender's address instead, as
    // --user, else the account's SMTP user, else the sender; only with TLS.
    bool oauth2OnlineAccount = false;
    std::string caFile;
    bool insecure = false; // no certificate check

    std::uint16_t serverPort() const { return port.value_or(defaultSmtpPort(security)); }
    // Whether an OAuth2 token logs in, from either source, instead of a password.
    bool oauth2() const { return oauth2Command || oauth2OnlineAccount; }
};

// Reads the arguments (without the program name). Throws std::invalid_argument with a message
// for the user when they make no sense.
SendmailOptions parseSendmailOptions(const std::vector<std::string> &arguments);

// The text that --help prints.
std::string sendmailHelp();

// A text converted to ISO-8859-1 bytes: valid UTF-8 is converted (std::invalid_argument when
// it holds a character that ISO-8859-1 lacks); anything else is taken byte for byte.
std::string toLatin1(const std::string &bytes, const std::string &what);
