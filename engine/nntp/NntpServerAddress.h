#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// Where the news server is: "host", "host:port" (port 119) or "nntps://host[:port]" (TLS from
// the first byte, port 563). An IPv6 address is written in brackets when a port follows
// ("[::1]:119"), with or without them otherwise.
struct NntpServerAddress {
    QString host;
    std::uint16_t port = 119;
    bool tls = false;

    // Nothing when the text names no host or a port that is not a number from 1 to 65535.
    static std::optional<NntpServerAddress> parse(std::string_view text);
};

// "host", "host:port", "[IPv6 address]:port" or a bare IPv6 address, with a default port;
// nothing for an empty host or a bad port.
std::optional<std::pair<QString, std::uint16_t>> parseHostAndPort(std::string_view text, std::uint16_t defaultPort);
