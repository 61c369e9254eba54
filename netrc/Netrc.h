#pragma once

#include <QString>

#include <optional>

// A login and password for a host from a netrc file (`machine HOST login USER password PASS`,
// with `default` for any other host), the file that curl and Python's netrc read. A value may
// be quoted ("a b"), and in quotes a backslash takes the next character as it is (\", \\),
// but for \n, \r and \t, as curl reads it; a backslash outside quotes is a character.
struct NetrcLogin {
    QString login;
    QString password;
    // The file lets group or others read it while it holds this password (~/.netrc only).
    bool readableByOthers = false;
    // Where the login was found, for messages: ~/.netrc, or the desktop's keyring, which
    // keeps logins of the same form (keyring/ServerLogin.h).
    QString place = QStringLiteral("~/.netrc");
};

// The entry for host in the text of a netrc file; a `macdef` body is skipped.
std::optional<NetrcLogin> findNetrcLogin(const QByteArray &netrcText, const QString &host);

// The entry for host in ~/.netrc, or nothing when there is none or the file cannot be read.
// The file's text is overwritten in memory once it is read.
std::optional<NetrcLogin> findNetrcLogin(const QString &host);

// What to tell a user whose ~/.netrc holds a password that others may read.
QString netrcReadableWarning();
