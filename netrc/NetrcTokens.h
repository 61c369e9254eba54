#pragma once

#include <QByteArray>
#include <QList>

// A token of a netrc file and where it stands in the file's text: its bytes are
// text[begin, end), quotes included for a quoted token.
struct NetrcToken {
    QByteArray text;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// The netrc tokens of a file's text, with macro bodies (from "macdef NAME" to the next empty
// line) and comment lines left out. A token is a run of characters other than blanks, or a
// quoted text ("a b") in which a backslash takes the next character as it is, but for \n, \r
// and \t, as curl reads it.
QList<NetrcToken> netrcTokens(const QByteArray &text);

// The tokens' texts overwritten where they are kept (wipeSecret), for tokens that held a
// password.
void eraseNetrcTokens(QList<NetrcToken> &tokens);
