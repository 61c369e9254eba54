#pragma once

#include <QByteArray>
#include <QString>

// The text of a netrc file with host's entry set to "machine HOST login USER password PASS":
// the first entry for host (the one a reader takes) is replaced from its "machine" to its
// last value; without one, the entry is added before a `default` entry, or before a last
// keyword that lacks its value (which would take the entry's first word), or else at the end.
// Every other byte of the text stays as it was. A value with a blank, a quote, a backslash or
// a line end, or an empty one, is written in quotes as the reader takes it back.
QByteArray withNetrcLogin(const QByteArray &netrcText, const QString &host, const QString &login,
                          const QString &password);

// Sets host's entry in ~/.netrc, as withNetrcLogin does. A new file is created with mode 600;
// an existing one keeps its mode, and a link is followed. The file is replaced whole once the
// new text is written, so a failed write leaves it as it was. Returns what went wrong, in
// words for the user, or an empty text when the login was stored.
QString storeNetrcLogin(const QString &host, const QString &login, const QString &password);
