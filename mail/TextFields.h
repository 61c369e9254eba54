#pragma once

#include "mail/mime/Sizes.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

// A text that goes into a header line or an SMTP command must not hold CR, LF or NUL: each
// would end the line early and let the rest be read as a header or a command of its own.
inline bool isHeaderSafe(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// An address stands between "<" and ">" in MAIL FROM and RCPT TO (RFC 5321 4.1.2) and in the
// header lines: a ">" would close the brackets early and let the rest pass as parameters of the
// command (MAIL FROM:<a@x> SIZE=1>), a blank would end the path, and a "<" or a control
// character has no place in it either.
inline bool isAddressSafe(std::string_view address)
{
    return std::none_of(address.begin(), address.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= ' ' || b == 127 || b == '<' || b == '>';
    });
}

// The longest addresses that fit whole in "MAIL FROM:<...>" and "RCPT TO:<...>" on a line
// of maxLineLength characters; a longer one would be cut before its domain and its ">".
inline constexpr std::size_t maxSenderLength = maxLineLength - std::string_view("MAIL FROM:<>").size();
inline constexpr std::size_t maxRecipientLength = maxLineLength - std::string_view("RCPT TO:<>").size();
inline constexpr std::size_t maxHeloNameLength = maxLineLength - std::string_view("EHLO ").size();

// A line of Headers is a field name (RFC 5322 2.2, 3.6.8: printable ASCII but ":", short enough
// to stand on a line with its colon), the colon and the value. Any other line is not one: an
// empty line would end the header block and push the lines after it into the body, and a line
// that starts with a blank would continue the line before it.
inline bool isHeaderLine(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 > maxLineLength)
        return false;
    return std::all_of(line.begin(), line.begin() + std::ptrdiff_t(colon), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b > ' ' && b < 127;
    });
}
