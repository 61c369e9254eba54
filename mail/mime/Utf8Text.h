#pragma once

#include <string>
#include <string_view>

// The component's 8-bit text (ISO-8859-1) in UTF-8: each byte is the character of that number.
inline std::string latin1ToUtf8(std::string_view text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            utf8 += c;
        } else {
            utf8 += char(0xc0 | (b >> 6));
            utf8 += char(0x80 | (b & 0x3f));
        }
    }
    return utf8;
}
