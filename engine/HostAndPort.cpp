/*
 * Splits a server text into a host and a port: a bracketed IPv6 address with an optional ":port",
 * a text with exactly one colon as host and port, or else the whole text as the host with the
 * default port; a bad port, an empty host, or a host holding a blank, tab, slash or bracket gives
 * nothing.
 */
#include "engine/HostAndPort.h"

#include <charconv>

namespace {

std::optional<std::uint16_t> parsePort(std::string_view digits)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars must take every digit, so "119x" fails, and "0" or "70000" fall outside the
    // range; an empty text fails as well.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

} // namespace

std::optional<std::pair<QString, std::uint16_t>> parseHostAndPort(std::string_view text, std::uint16_t defaultPort)
{
    std::string_view host = text;
    std::optional<std::uint16_t> port = defaultPort;
    if (text.starts_with('[')) {
        // RFC 3986 3.2.2: an IPv6 address in brackets, then ":port" or nothing.
        const auto close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty())
            port = rest.starts_with(':') ? parsePort(rest.substr(1)) : std::nullopt;
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos && text.find(':') == colon) {
        // One colon: host and port. More than one is an IPv6 address without a port.
        host = text.substr(0, colon);
        port = parsePort(text.substr(colon + 1));
    }
    if (!port || host.empty() || host.find_first_of(" \t/[]") != std::string_view::npos)
        return std::nullopt;
    return std::pair{QString::fromLatin1(host.data(), qsizetype(host.size())), *port};
}
