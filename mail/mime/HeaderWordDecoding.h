#pragma once

#include <QByteArrayView>
#include <QString>

// The text of a header field's value as a reader sees it: folded lines unfolded (a line break
// followed by a blank is the blank, RFC 5322 2.2.3) and encoded words decoded (RFC 2047, in
// any character set Qt knows). Text outside encoded words is UTF-8 when it is valid UTF-8 and
// Windows-1252 otherwise. A malformed encoded word, or one in an unknown character set, stays
// as it was written; blanks between two adjacent encoded words are dropped (RFC 2047 6.2).
QString decodeHeaderValue(QByteArrayView raw);
