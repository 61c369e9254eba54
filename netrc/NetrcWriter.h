#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The text of a netrc file with host's entry set to "machine HOST login USER password PASS":
// the first entry for host (the one a reader takes) is replaced from its "machine" to its
// last value; without one, the entry is added before a `default` entry, or before a last
// keyword that lacks its value (which would take the entry's first word), or else at the end.
// Every other byte of the text stays as it was. A value with a blank, a quote, a backslash or
// a line end, or an empty one, is written in quotes as the reader takes it back.
QByteArray withNetrcLogin(const QByteArray &netrcText, const QString &host, const QString &login,
                          const QString &password);

// The login of host's own entry (not the `default` one) in the text of a netrc file: nothing
// when the host has no entry, an empty text when its entry names no login.
std::optional<QString> netrcEntryLogin(const QByteArray &netrcText, const QString &host);

// ~/.netrc is the user's file, read by curl, ftp, git and other programs: what storing a login
// for host would do to it, for the user to agree to before a password goes in.
struct NetrcStorePlan {
    bool fileExists = false;
    // Group or others may read the file now; the store makes it its owner's alone.
    bool readableByOthers = false;
    // The host's entry names this other login, which another program may use: the store
    // replaces it (a reader takes the first entry for a host).
    std::optional<QString> otherLogin;
    // Why the file cannot be read; empty when it can, or when there is none.
    QString error;
};

NetrcStorePlan planNetrcLogin(const QString &host, const QString &login);

// The question to put to the user before storing a login for host as the plan says, in words:
// the password in plain text, the programs that share the file, the mode it gets and the
// login it replaces.
QString netrcStoreQuestion(const QString &host, const NetrcStorePlan &plan);

// Sets host's entry in ~/.netrc, as withNetrcLogin does, while holding ~/.netrc.lock (QLockFile),
// so that writers running at once each find the others' entries. A new file is created with mode
// 600; an existing one loses its group and others' permissions before the password goes in, and
// a link is followed. The file is replaced whole once the new text is written, so a failed write
// leaves it as it was. An entry for host with a login other than `login` is replaced only when it
// is `replacedLogin`, the one the user agreed to replace; else nothing is written. Returns what
// went wrong, in words for the user, or an empty text when the login was stored.
QString storeNetrcLogin(const QString &host, const QString &login, const QString &password,
                        const QString &replacedLogin = {});
