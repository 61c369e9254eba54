#pragma once

#include <cstddef>

// The longest line the mail component sends, before its CR LF (RFC 821 4.5.3 allows 998):
// a longer line is cut to it, so a file goes as plain text only when no line of it is longer.
inline constexpr std::size_t maxLineLength = 253;

// The longest line a message may hold on the wire, before its CR LF (RFC 5322 2.1.1, RFC 5321
// 4.5.3.1.6): servers refuse longer ones.
inline constexpr std::size_t maxWireLineLength = 998;

// The message text and quoted-printable attachments are read, encoded and sent in blocks of
// this many bytes, and files are read in such blocks to choose their encoding.
inline constexpr std::size_t textBlockSize = 2048;
