#pragma once

#include "engine/nntp/NntpServerAddress.h"

#include <optional>
#include <string_view>

// Where the news server is, from the "#NNTP" text: "host", "host:port" (port 119) or
// "nntps://host[:port]" (TLS from the first byte, port 563). An IPv6 address is written in
// brackets when a port follows ("[::1]:119"), with or without them otherwise. Nothing when the
// text names no host or a port that is not a number from 1 to 65535.
std::optional<NntpServerAddress> parseNewsServerAddress(std::string_view text);
