#pragma once

#include <QByteArrayView>
#include <QString>

// The text of a header field's value as a reader sees it: folded lines unfolded (a line break
// followed by a blank is the blank, RFC 5322 2.2.3) and encoded words decoded (RFC 2047, in
// any character set Qt knows). Text outside encoded words is UTF-8 when it is valid UTF-8 and
// Windows-1252 otherwise. A malformed encoded word, or one in an unknown character set, stays
// as it was written; blanks between two adjacent encoded words are dropped (RFC 2047 6.2).
QString decodeHeaderValue(QByteArrayView raw);

// 8-bit text as news carries it outside encoded words: UTF-8 when it is valid UTF-8, else
// Windows-1252 (which holds Latin-1). The check keeps no state, so a last byte that could begin
// a UTF-8 sequence (a Latin-1 "é") makes the text Windows-1252 instead of being held back.
QString decodeRawText(QByteArrayView bytes);
