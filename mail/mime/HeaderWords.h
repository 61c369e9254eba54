#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// RFC 2047 2: an encoded word is at most 75 characters long, and a header line that holds one
// at most 76.
inline constexpr std::size_t maxEncodedWordLength = 75;
inline constexpr std::size_t maxEncodedLineLength = 76;

// The character sets of the component's encoded words: ISO-8859-1, the system's own text, and
// UTF-8 for an owner that gives its text in UTF-8.
inline constexpr std::string_view latin1Charset = "ISO-8859-1";
inline constexpr std::string_view utf8Charset = "UTF-8";

// How an encoded word in that character set begins: "=?ISO-8859-1?Q?".
std::string encodedWordStart(std::string_view charset);

// True when the text holds a byte of 127 or above, wherever it stands (a NUL before it too):
// such a message text is labelled ISO-8859-1.
bool HasEightBit(std::string_view text);

// A header value as RFC 1522 allows 8-bit text in it: unchanged when no byte is above 126 and
// every run without blanks can be folded (hasUnfoldableWord), otherwise the text as
// "=?ISO-8859-1?Q?...?=" words (or "=?UTF-8?Q?...?=" for text in UTF-8), with a space written
// "_" and every byte outside 33-60, 62, 64-94, 96-126 written "=XX". A word holds at most 75
// characters, the first at most `firstWordLength` when that leaves room for a character, and
// never half of a UTF-8 character (RFC 2047 5); several words are separated by a blank, which
// readers drop between encoded words (RFC 2047 6.2).
std::string EncodeHeaderWord(std::string_view text, std::size_t firstWordLength = maxEncodedWordLength,
                             std::string_view charset = latin1Charset);

// "Name: value" with the value as unstructured text (RFC 5322 3.2.5) through EncodeHeaderWord,
// its first word sized to stand beside "Name: " on a line of 76.
std::string EncodeTextField(std::string_view name, std::string_view value, std::string_view charset = latin1Charset);

// A whole header line "Name: value": the value (at most 999 characters of it) after the first
// ": " as EncodeTextField writes it, and two spaces after it. A line without ": " is returned
// unchanged while it fits on a line of 253 as 7-bit text; a longer or 8-bit "Name:value" is
// written as "Name: value" would be.
std::string EncodeHeaderLine(std::string_view line, std::string_view charset = latin1Charset);

// A display name as it stands before "<address>" (RFC 5322 3.4): as it is when it holds none of
// the specials ()<>[]:;@\,." (so "Ann Example"), a quoted string with '"' and '\' escaped when
// it does ("Smith, John" stays one name), and encoded words of the characters RFC 2047 5 allows
// in a phrase when it is 8-bit or holds a run too long to fold; the first word at most
// `firstWordLength` long, as in EncodeHeaderWord.
// `charset` is the character set of the name's 8-bit text, as in EncodeHeaderWord.
std::string EncodeDisplayName(std::string_view name, std::size_t firstWordLength,
                              std::string_view charset = latin1Charset);

// A header value as it may stand in a clean header: a TAB becomes a blank, every other control
// character (below 32, and DEL) is dropped, and the blanks at its end go.
std::string withoutControls(std::string_view value);
