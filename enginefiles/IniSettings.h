#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// vorpa.ini beside config.txt: the settings config.txt has no key for, read by the engine
// before every pass and by the setup window, which writes the keys it shows. An INI file:
//   [mail]
//   delivery=digest
//   each-limit=50
//   login=oauth2-command
//   oauth2-command=token-helper --account me@example.org
//   [notify]
//   mailed=true
//   [filters]
//   follow-replies=true
// [mail] delivery is "each" (the default, a mail per match) or "digest" (one mail per group and
// pass listing every match), in any letter case; each-limit (default 50) is how many single
// mails one pass sends before the rest of it goes as one digest per group, 0 for no limit.
// [mail] login says how the engine logs in to the mail server: "password" (the default: the
// login kept for the server in the keyring or ~/.netrc), "online-account" (an OAuth2 token from
// the desktop's online account whose mail address is the sender's) or "oauth2-command" (an
// OAuth2 token printed by the command oauth2-command names). oauth2-command is read as written,
// quotes, commas and backslashes kept; without a login key, a command there is the login.
// [notify] mailed asks for a desktop notification of the matches a pass mailed. [filters]
// follow-replies mails an article whose References name an article mailed before, as a match. A missing file
// or key is its default; a value that cannot be used (a negative or broken limit, another
// delivery) is its default too, with a line in problems for the log.
struct IniSettings {
    static constexpr const char *fileName = "vorpa.ini";
    static constexpr int defaultEachLimit = 50;

    enum class Delivery { Each, Digest };

    // The keys of [mail] the window shows.
    struct Mail {
        Delivery delivery = Delivery::Each;
        int eachLimit = defaultEachLimit; // 0: every match its own mail
        bool operator==(const Mail &) const = default;
    };

    // How the engine logs in to the mail server ([mail] login and oauth2-command): kept apart
    // from the delivery, since the window's "Log in..." writes it when the user chooses.
    enum class LoginKind { Password, OnlineAccount, TokenCommand };
    struct MailLogin {
        LoginKind kind = LoginKind::Password;
        QString oauth2Command; // kept whichever kind is chosen
        bool operator==(const MailLogin &) const = default;
    };

    // The keys the setup window shows, and writes: [mail]'s and [filters]'s.
    struct Shown {
        Mail mail;
        bool followReplies = false;
        bool operator==(const Shown &) const = default;
    };

    Mail mail;
    MailLogin mailLogin;
    bool notifyMailed = false;
    bool followReplies = false;
    // Each value that could not be used, in words naming the key and the value used instead.
    QStringList problems;

    // The file at path; a missing or unreadable one gives the defaults.
    static IniSettings read(const QString &path);
    // What the window shows of these settings.
    Shown shown() const { return {mail, followReplies}; }
    // Writes the shown keys into their sections of the file at path (made when missing), each
    // where it stood or else at the end of the first section of its name, that section added
    // at the end when there is none; every other line kept as it is, comments and other
    // sections too. Nothing, or why it failed (the file then stays as it was).
    static std::optional<QString> save(const QString &path, const Shown &shown);
    // Writes [mail] login and oauth2-command in the same way.
    static std::optional<QString> saveMailLogin(const QString &path, const MailLogin &login);

private:
    struct KeyLine;
    static std::optional<QString> saveKeys(const QString &path, const std::vector<KeyLine> &keys);
};
