#include "mail/mime/HeaderWords.h"

#include "mail/mime/HexDigits.h"

#include <algorithm>

namespace {

bool aboveAscii(char c)
{
    return static_cast<unsigned char>(c) > 126;
}

} // namespace

bool HasEightBit(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    return std::any_of(text.begin(), text.end(), aboveAscii);
}

std::string EncodeHeaderWord(std::string_view text)
{
    if (std::none_of(text.begin(), text.end(), aboveAscii))
        return std::string(text);
    std::string word = "=?ISO-8859-1?Q?";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == ' ') {
            word += '_';
        } else if ((b >= 33 && b <= 60) || b == 62 || (b >= 64 && b <= 94) || (b >= 96 && b <= 126)) {
            word += c;
        } else {
            word += '=';
            word += hexDigits[b >> 4];
            word += hexDigits[b & 15];
        }
    }
    word += "?=";
    return word;
}

std::string EncodeHeaderLine(std::string_view line)
{
    const auto separator = line.find(": ");
    if (separator == std::string_view::npos)
        return std::string(line);
    std::string result(line.substr(0, separator + 2));
    result += EncodeHeaderWord(line.substr(separator + 2, 999));
    result += "  ";
    return result;
}
