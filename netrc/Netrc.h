#pragma once

#include <QString>

#include <optional>

// A login and password for a host from a netrc file (`machine HOST login USER password PASS`,
// with `default` for any other host), the file that curl and Python's netrc read.
struct NetrcLogin {
    QString login;
    QString password;
};

// The entry for host in the text of a netrc file; a `macdef` body is skipped.
std::optional<NetrcLogin> findNetrcLogin(const QByteArray &netrcText, const QString &host);

// The entry for host in ~/.netrc, or nothing when there is none or the file cannot be read.
std::optional<NetrcLogin> findNetrcLogin(const QString &host);
