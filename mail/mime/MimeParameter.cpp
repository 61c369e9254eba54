#include "mail/mime/MimeParameter.h"

#include "mail/mime/HeaderWords.h"
#include "mail/mime/HexDigits.h"
#include "mail/mime/Sizes.h"

#include <algorithm>

namespace {

// RFC 2231 7: the attribute-chars of an extended value, which stand as they are.
bool isAttributeChar(unsigned char b)
{
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')
           || std::string_view("!#$&+-.^_`|~").find(char(b)) != std::string_view::npos;
}

// The characters of the encoded value in each numbered section.
constexpr std::size_t sectionLength = 40;

} // namespace

std::string mimeParameter(std::string_view attribute, std::string_view value, std::string_view valueCharset)
{
    const std::string name(attribute);
    std::string quoted;
    for (const char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    const bool printable = std::all_of(value.begin(), value.end(), [](char c) { return c >= ' ' && c <= '~'; });
    // On a line of its own: the blank that begins it, the name, "=" and the quotes.
    if (printable && 1 + name.size() + 1 + quoted.size() + 2 <= maxLineLength)
        return "; " + name + "=\"" + quoted + "\"";

    const std::string charset = std::string(valueCharset) + "''";
    std::string encoded;
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (isAttributeChar(b)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hexDigits[b >> 4];
            encoded += hexDigits[b & 15];
        }
    }
    std::string whole = "; " + name + "*=" + std::string(charset) + encoded;
    if (whole.size() - 1 <= maxEncodedLineLength)
        return whole;
    std::string sections;
    std::size_t at = 0;
    for (int section = 0; at < encoded.size(); ++section) {
        std::size_t length = std::min(sectionLength, encoded.size() - at);
        // A "%XX" stays in one section.
        const std::size_t percent = encoded.rfind('%', at + length - 1);
        if (percent != std::string::npos && percent >= at && percent + 3 > at + length)
            length = percent - at;
        sections += "; " + name + "*" + std::to_string(section) + "*=" + (section == 0 ? std::string(charset) : "")
                    + encoded.substr(at, length);
        at += length;
    }
    return sections;
}
