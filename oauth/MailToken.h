#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

class SecretText;

// The time the desktop's online accounts have to give a token: it may be refreshed over the
// network first.
inline constexpr std::chrono::milliseconds onlineAccountsWait{30000};

// Where the OAuth2 token of a mail login comes from.
enum class TokenSource { OnlineAccount, Command };

// What asking for a mail login's token came to.
struct MailToken {
    bool succeeded = false;
    bool stopped = false; // the stop asked for ended the command before it gave a token
    std::string failure; // why there is no token, in words for the user
    std::string errorOutput; // a command's standard error, for the log; never its output
    // The login user the source names (an online account's SmtpUserName, else its address);
    // empty for a command.
    std::string user;
    // In words: "the online account me@example.org (Google)", "the command token-helper".
    std::string source;
};

// The token of the next mail login, asked before each new connection. For OnlineAccount: the
// desktop's account whose mail address is `address` (letter case aside) that has OAuth2, within
// `onlineWait`. For Command: the user's command line run as runTokenCommand runs it, ended
// when `shouldStop` (if given) says so. The token goes into `token`, which is wiped on failure.
MailToken fetchMailToken(TokenSource source, std::string_view command, std::string_view address, SecretText &token,
                         const std::function<bool()> &shouldStop = {},
                         std::chrono::milliseconds onlineWait = onlineAccountsWait);
