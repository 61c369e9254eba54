#include "engine/NewsServerAddress.h"

#include "engine/HostAndPort.h"

std::optional<NntpServerAddress> parseNewsServerAddress(std::string_view text)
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
