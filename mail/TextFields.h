#pragma once

#include <string_view>

// A text that goes into a header line or an SMTP command must not hold CR, LF or NUL: each
// would end the line early and let the rest be read as a header or a command of its own.
inline bool isHeaderSafe(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A header line as Headers takes it: a field name of printable US-ASCII characters other than
// the colon, then a colon (RFC 5322 2.2, 3.6.8). An empty line would end the header block and
// push the lines after it into the body; a line that starts with a blank would continue the
// line before it.
inline bool isHeaderLine(std::string_view line)
{
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos)
        return false;
    for (const char c : line.substr(0, colon)) {
        if (c < 33 || c > 126)
            return false;
    }
    return true;
}
