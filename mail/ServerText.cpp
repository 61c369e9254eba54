/*
 * Sorts an SMTP server text by its first character, then by whether it parses as exactly four
 * dot-separated numbers, then by the first character of its last label.
 */
#include "mail/ServerText.h"

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One number of a dotted address: 1 to 3 digits, at most 255, "0" or without a leading zero.
bool isAddressPart(std::string_view part)
{
    // "0" passes but "010" fails; "256" passes the length test and fails the value test.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0'))
        return false;
    int value = 0;
    for (const char c : part) {
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool isDottedAddress(std::string_view text)
{
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = text.find('.');
        const bool last = part == 3;
        // A dot must follow each of the first three parts and none the fourth: "1.2.3" fails at
        // its third part, "1.2.3.4.5" at its fourth.
        if (last != (dot == std::string_view::npos) || !isAddressPart(text.substr(0, dot)))
            return false;
        text.remove_prefix(last ? text.size() : dot + 1);
    }
    return true;
}

} // namespace

ServerText classifyServerText(std::string_view text)
{
    if (text.empty() || !isDigit(text[0]))
        return ServerText::HostName;
    if (isDottedAddress(text))
        return ServerText::DottedAddress;
    // Without this, "1and1.example." would have an empty last label and be classed Neither.
    if (text.back() == '.') // the root: "1and1.example."
        text.remove_suffix(1);
    const std::size_t lastDot = text.rfind('.');
    const std::string_view lastLabel = lastDot == std::string_view::npos ? text : text.substr(lastDot + 1);
    return !lastLabel.empty() && isLetter(lastLabel[0]) ? ServerText::HostName : ServerText::Neither;
}
