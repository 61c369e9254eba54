/*
 * Reads an EHLO answer one line at a time. The first line only decides whether EHLO was refused.
 * Each later line, past its four-character code prefix, is split into a keyword and words, and
 * known keywords set flags or the size limit. Keywords and mechanisms match ignoring ASCII letter
 * case.
 */
#include "mail/EhloReply.h"

#include <cstddef>
#include <limits>

namespace {

char upper(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

// The next word of `text` (up to a blank), which is taken from it; blanks before it are skipped.
std::string_view nextWord(std::string_view &text)
{
    // "  AUTH PLAIN" gives start 2, word "AUTH" and leaves " PLAIN"; with only blanks left, the
    // empty word returned ends the AUTH mechanism loop.
    const std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        text = {};
        return {};
    }
    text.remove_prefix(start);
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(end);
    return word;
}

// RFC 1870: size-value = 1*20DIGIT; 0 sets no limit.
std::optional<std::uint64_t> parseSize(std::string_view digits)
{
    if (digits.empty() || digits.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = std::uint64_t(c - '0');
        // Stops before value*10+digit could pass the uint64 maximum, so a 20-digit number above
        // 18446744073709551615 gives nullopt instead of wrapping.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0)
        return std::nullopt;
    return value;
}

} // namespace

void EhloReply::clear()
{
    *this = EhloReply();
}

void EhloReply::add(std::string_view line)
{
    // The first line names the server; the code is the same on every line.
    if (m_lines++ == 0) {
        // Only "500" or "502" at the start counts; any other code, such as "250", leaves refused
        // false.
        m_refused = line.starts_with("500") || line.starts_with("502");
        return;
    }
    // Drops "250-" or "250 ", so "250-SIZE 1000" gives "SIZE 1000"; a line of four characters or
    // fewer carries nothing.
    if (line.size() > 4)
        addExtension(line.substr(4));
}

void EhloReply::addExtension(std::string_view extension)
{
    std::string_view rest = extension;
    std::string_view keyword = nextWord(rest);
    // Servers of the time before RFC 4954 write "AUTH=LOGIN PLAIN".
    if (keyword.size() > 5 && equalsIgnoringCase(keyword.substr(0, 5), "AUTH=")) {
        // For "AUTH=LOGIN PLAIN" the mechanisms are read from after the first '=', giving "LOGIN
        // PLAIN".
        rest = extension.substr(extension.find('=') + 1);
        keyword = "AUTH";
    }
    if (equalsIgnoringCase(keyword, "STARTTLS")) {
        m_startTls = true;
    } else if (equalsIgnoringCase(keyword, "SMTPUTF8")) {
        m_smtpUtf8 = true;
    } else if (equalsIgnoringCase(keyword, "SIZE")) {
        // A later SIZE line replaces the earlier value, even with nullopt.
        m_sizeLimit = parseSize(nextWord(rest));
    } else if (equalsIgnoringCase(keyword, "AUTH")) {
        for (std::string_view mechanism = nextWord(rest); !mechanism.empty(); mechanism = nextWord(rest)) {
            // Flags are only ever set, so repeated AUTH lines add mechanisms and never drop one.
            m_authPlain = m_authPlain || equalsIgnoringCase(mechanism, "PLAIN");
            m_authLogin = m_authLogin || equalsIgnoringCase(mechanism, "LOGIN");
            m_authOAuthBearer = m_authOAuthBearer || equalsIgnoringCase(mechanism, "OAUTHBEARER");
            m_authXOAuth2 = m_authXOAuth2 || equalsIgnoringCase(mechanism, "XOAUTH2");
        }
    }
}
