#pragma once

#include "mail/PackedLines.h"

#include <QByteArray>
#include <QString>

#include <string>

// What every mail of a pass writes alike of an article and its group: the article's header, a
// text of the article on one line, the article's news: link and the group's List-Id.

// The header of an article's text, up to its empty line, with CR LF line ends (headerField);
// the lines after it are not looked at.
QByteArray articleHeader(const PackedLines &text);

// A text of the article (a subject, an author, a date) on one line of a mail: control
// characters (line breaks, BEL, ESC) as blanks, the blanks around it gone.
QString oneLine(QString text);

// The article as a news: link, which the user's newsreader opens (RFC 5538 2.2: the
// Message-ID without its angle brackets): "news:abc@example.org".
std::string newsLink(const QByteArray &messageId);

// The List-Id header line that names the group, so that mail rules sort by group (RFC 2919):
// "List-Id: <comp.lang.c.localhost>", the group's name as the list label and "localhost", the
// namespace RFC 2919 3 gives lists that no domain owns. A byte that a label may not hold is
// written "=XX", so every group has one id, always the same.
std::string listIdHeader(const QString &group);
