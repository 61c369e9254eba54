#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// The host and port of a server text, news or mail: "host", "host:port", "[IPv6 address]:port"
// or a bare IPv6 address, with a default port; nothing for an empty host or a port that is not
// a number from 1 to 65535.
std::optional<std::pair<QString, std::uint16_t>> parseHostAndPort(std::string_view text, std::uint16_t defaultPort);
