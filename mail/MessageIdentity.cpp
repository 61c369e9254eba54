/*
 * Builds the Date and Message-ID header lines and appends each to a header list only when no field
 * of that name is already there. The date is formatted from localtime_r with fixed English name
 * tables, not from the locale. The identifier's domain is the sender address after its last "@",
 * used only when it passes the RFC 5322 checks, else "localhost".
 */
#include "mail/MessageIdentity.h"

#include "mail/mime/RandomText.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// RFC 5322 3.2.3: the characters of an atom besides letters and digits.
constexpr std::string_view atomSpecials = "!#$%&'*+-/=?^_`{|}~";

bool isAtomText(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || atomSpecials.find(c) != std::string_view::npos;
}

// RFC 5322 3.6.4: the right side of a message identifier is a dot-atom-text or a bracketed
// literal without blanks, brackets or backslashes.
bool isIdentifierDomain(std::string_view domain)
{
    if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']')
        return std::all_of(domain.begin() + 1, domain.end() - 1, [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 33 && b <= 126 && c != '[' && c != ']' && c != '\\';
        });
    // A dot-atom: "mail.example.org" passes; "a..b", ".org" and "" fail.
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos)
        return false;
    return std::all_of(domain.begin(), domain.end(), [](char c) { return c == '.' || isAtomText(c); });
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

} // namespace

std::string rfc5322Date(std::time_t when)
{
    static constexpr std::array<const char *, 7> days = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char *, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    ::localtime_r(&when, &local);
    // tm_gmtoff is in seconds: at -5:30 it is -19800, giving offsetMinutes -330 and
    // absoluteMinutes 330, printed as "-0530".
    const long offsetMinutes = local.tm_gmtoff / 60;
    const long absoluteMinutes = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[std::size_t(local.tm_wday)],
                  local.tm_mday, months[std::size_t(local.tm_mon)], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offsetMinutes < 0 ? '-' : '+', absoluteMinutes / 60, absoluteMinutes % 60);
    return text;
}

std::string newMessageId(std::string_view fromAddress)
{
    std::string id = "<" + randomText("0123456789abcdef", 32);
    // The last "@" is used, so "a@b"@example.org gives example.org; without "@" the domain is
    // empty, fails the check and becomes localhost.
    const std::size_t at = fromAddress.rfind('@');
    const std::string_view domain = at == std::string_view::npos ? std::string_view() : fromAddress.substr(at + 1);
    id += '@';
    id += isIdentifierDomain(domain) ? domain : std::string_view("localhost");
    return id + ">";
}

bool hasHeaderField(const StringList &headers, std::string_view name)
{
    const auto sameLetter = [](char a, char b) { return lowerAscii(a) == lowerAscii(b); };
    return std::any_of(headers.begin(), headers.end(), [&](const std::string &line) {
        // The name must be a prefix of the line with something after it: "Date : x" matches Date,
        // but "Dated: x" does not, because its first non-blank after the name is 'd'.
        if (line.size() <= name.size() || !std::equal(name.begin(), name.end(), line.begin(), sameLetter))
            return false;
        const std::size_t colon = line.find_first_not_of(" \t", name.size());
        return colon != std::string::npos && line[colon] == ':';
    });
}

void addMessageIdentity(StringList &headers, std::string_view fromAddress, std::time_t now)
{
    // An owner's own Date or Message-ID line, in any letter case, is left as it is; new lines go
    // at the end of the list.
    if (!hasHeaderField(headers, "Date"))
        headers.push_back("Date: " + rfc5322Date(now));
    if (!hasHeaderField(headers, "Message-ID"))
        headers.push_back("Message-ID: " + newMessageId(fromAddress));
}
