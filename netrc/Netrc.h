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

// The entry for host in the text of a netrc file; a `macdef` body is skipped. With a user, the
// first entry for host whose login is that user, or else the default entry when its login is
// that user: a file may hold several logins for one host, as curl reads it.
std::optional<NetrcLogin> findNetrcLogin(const QByteArray &netrcText, const QString &host, const QString &user = {});

// ~/.netrc of the user's home folder.
QString netrcPath();

// The text of ~/.netrc, read unbuffered into one buffer of the file's size, so that no buffer of
// the device's and no growing copy keeps a piece of it (wipeSecret it once parsed). Empty when
// there is no file; nothing, with *error set, when it cannot be read.
std::optional<QByteArray> readNetrcText(QString *error = nullptr);

// The entry for host in ~/.netrc, or nothing when there is none or the file cannot be read.
// The file is read into one buffer that is overwritten once it is parsed, and the password
// goes into the login without a copy on the way: wipeSecret(login.password) leaves none.
std::optional<NetrcLogin> findNetrcLogin(const QString &host, const QString &user = {});

// Overwrite a secret's characters where they are kept, and clear it. Every text that shares
// the buffer (Qt's implicit sharing) sees it overwritten too, so no copy is left behind in
// memory that is freed or reused; a text that points at constant data is only cleared.
void wipeSecret(QString &text);
void wipeSecret(QByteArray &bytes);

// What to tell a user whose ~/.netrc holds a password that others may read.
QString netrcReadableWarning();
