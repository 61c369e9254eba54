#include "engine/nntp/NntpServerAddress.h"

#include <charconv>

std::optional<std::pair<QString, std::uint16_t>> parseHostAndPort(std::string_view text, std::uint16_t defaultPort)
{
    std::string_view host = text;
    std::uint16_t port = defaultPort;
    // The last colon splits: "host:8119" gives host and 8119, "host:" fails on empty digits, and
    // "host:0", "host:70000" and "host:12x" fail the checks below.
    if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        const std::string_view digits = text.substr(colon + 1);
        unsigned value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || value == 0
            || value > 65535)
            return std::nullopt;
        port = std::uint16_t(value);
    }
    // An empty host, or one holding a space, tab or slash, is refused, so "host/path" fails.
    if (host.empty() || host.find_first_of(" \t/") != std::string_view::npos)
        return std::nullopt;
    return std::pair{QString::fromLatin1(host.data(), qsizetype(host.size())), port};
}

std::optional<NntpServerAddress> NntpServerAddress::parse(std::string_view text)
{
    constexpr std::string_view tlsScheme = "nntps://";
    constexpr std::string_view plainScheme = "nntp://";
    NntpServerAddress address;
    if (text.starts_with(tlsScheme)) {
        address.tls = true;
        text.remove_prefix(tlsScheme.size());
    } else if (text.starts_with(plainScheme)) {
        text.remove_prefix(plainScheme.size());
    }
    if (text.ends_with('/'))
        text.remove_suffix(1);
    const auto hostAndPort = parseHostAndPort(text, address.tls ? 563 : 119);
    if (!hostAndPort)
        return std::nullopt;
    address.host = hostAndPort->first;
    address.port = hostAndPort->second;
    return address;
}
