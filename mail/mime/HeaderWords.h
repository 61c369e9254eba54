#pragma once

#include <string>
#include <string_view>

// True when the text, read up to its first NUL, holds a byte of 127 or above: such a message
// text goes out quoted-printable.
bool HasEightBit(std::string_view text);

// A header value as RFC 1522 allows 8-bit text in it: unchanged when no byte is above 126,
// otherwise the whole text as one "=?ISO-8859-1?Q?...?=" word (never split), with a space
// written "_" and every byte outside 33-60, 62, 64-94, 96-126 written "=XX".
std::string EncodeHeaderWord(std::string_view text);

// A whole header line "Name: value": the value (at most 999 characters of it) after the first
// ": " goes through EncodeHeaderWord and two spaces follow it. A line without ": " is returned
// unchanged.
std::string EncodeHeaderLine(std::string_view line);
