/*
 * Reads Content-Type and Content-Transfer-Encoding values. pieces() splits the raw value at
 * semicolons outside quoted strings and comments, unquoting as it goes. parseContentType then
 * trims each piece, lower-cases the type and the parameter names, and keeps the values' case. The
 * lowering and trimming touch ASCII only.
 */
#include "engine/compose/ContentType.h"

#include <algorithm>

namespace {

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), lowerAscii);
    return lower;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The value cut at each ";" outside a quoted string (RFC 2045 5.1), a comment "( ... )"
// dropped.
std::vector<std::string> pieces(std::string_view value)
{
    // Starts with one empty piece, so an empty value still gives parts.front() for the type.
    std::vector<std::string> result(1);
    bool quoted = false;
    int comment = 0;
    for (std::size_t at = 0; at < value.size(); ++at) {
        const char c = value[at];
        if (quoted) {
            if (c == '\\' && at + 1 < value.size()) {
                result.back() += value[++at];
                continue;
            }
            // A closing quote ends the string and is dropped; a backslash copies the next
            // character, so "a\"b" gives a"b, and a quote never closed runs to the end.
            quoted = c != '"';
            if (quoted)
                result.back() += c;
        } else if (comment > 0) {
            // Nested parentheses are counted, so "(a (b) c)" is skipped whole, quotes and
            // semicolons in it included.
            comment += c == '(' ? 1 : c == ')' ? -1 : 0;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            comment = 1;
        } else if (c == ';') {
            result.emplace_back();
        } else {
            result.back() += c;
        }
    }
    return result;
}

} // namespace

std::optional<std::string> ContentType::parameter(std::string_view name) const
{
    for (const auto &[key, value] : parameters) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

ContentType parseContentType(std::string_view value)
{
    const std::vector<std::string> parts = pieces(value);
    ContentType result;
    const std::string type = lowered(trimmed(parts.front()));
    // A type without "/" or with a blank inside ("text", "text plain") leaves the type empty,
    // which isText and isMultipart both reject.
    if (type.find('/') != std::string::npos && type.find_first_of(" \t") == std::string::npos)
        result.type = type;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const std::size_t equals = part.find('=');
        // A piece without "=", such as the empty one after a trailing ";", is dropped.
        if (equals == std::string_view::npos)
            continue;
        result.parameters.emplace_back(lowered(trimmed(part.substr(0, equals))),
                                       std::string(trimmed(part.substr(equals + 1))));
    }
    return result;
}

std::string transferEncoding(std::string_view value)
{
    std::string encoding;
    // Blanks are removed anywhere, so " 7 Bit " reads "7bit".
    for (const char c : value) {
        if (!isBlank(c))
            encoding += lowerAscii(c);
    }
    return encoding;
}
