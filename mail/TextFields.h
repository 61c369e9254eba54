#pragma once

#include <string_view>

// A text that goes into a header line or an SMTP command must not hold CR, LF or NUL: each
// would end the line early and let the rest be read as a header or a command of its own.
inline bool isHeaderSafe(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}
