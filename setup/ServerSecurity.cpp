/*
 * Converts a server's text in config.txt to and from a security choice, using one table of schemes
 * for each service, and takes the host out of an address. splitServerText and serverText are
 * inverses through that table. typedSecurity also knows the plain news scheme, which the table
 * leaves out so that splitting keeps it in the address.
 */
#include "setup/ServerSecurity.h"

namespace {

struct SchemeChoice {
    LoginService service;
    ServerSecurity security;
    std::string_view scheme;
};

// clang-format off
constexpr SchemeChoice schemeChoices[] = {
    {LoginService::News, ServerSecurity::Tls,      "nntps://"},
    {LoginService::Mail, ServerSecurity::StartTls, "smtp://"},
    {LoginService::Mail, ServerSecurity::Tls,      "smtps://"},
};
// clang-format on

// A scheme the engine reads as no encryption; config.txt keeps it in the address as written.
constexpr SchemeChoice plainNewsScheme{LoginService::News, ServerSecurity::None, "nntp://"};

} // namespace

SecuredServer splitServerText(LoginService service, std::string_view text)
{
    for (const SchemeChoice &choice : schemeChoices) {
        if (choice.service == service && text.starts_with(choice.scheme))
            return {choice.security, std::string(text.substr(choice.scheme.size()))};
    }
    return {ServerSecurity::None, std::string(text)};
}

std::optional<ServerSecurity> typedSecurity(LoginService service, std::string_view text)
{
    if (service == plainNewsScheme.service && text.starts_with(plainNewsScheme.scheme))
        return plainNewsScheme.security;
    if (const SecuredServer secured = splitServerText(service, text); secured.security != ServerSecurity::None)
        return secured.security;
    return std::nullopt;
}

std::string serverText(LoginService service, ServerSecurity security, const std::string &address)
{
    // A scheme the user typed wins over security. None, and StartTls for News, have no row, so
    // they leave the address bare.
    if (typedSecurity(service, address))
        return address;
    for (const SchemeChoice &choice : schemeChoices) {
        if (choice.service == service && choice.security == security)
            return std::string(choice.scheme) + address;
    }
    return address;
}

std::string hostOfAddress(std::string_view address)
{
    if (const auto scheme = address.find("://"); scheme != std::string_view::npos)
        address.remove_prefix(scheme + 3);
    if (const auto slash = address.find('/'); slash != std::string_view::npos)
        address = address.substr(0, slash);
    if (address.starts_with('[')) {
        // RFC 3986 3.2.2: an IPv6 address in brackets.
        const auto close = address.find(']');
        // For "[::1]:119", close is 4, which gives "::1". Without a "]", everything after the "["
        // is taken.
        return std::string(address.substr(1, close == std::string_view::npos ? close : close - 1));
    }
    // One colon: host and port; more than one is an IPv6 address without a port.
    if (const auto colon = address.rfind(':'); colon != std::string_view::npos && address.find(':') == colon)
        address = address.substr(0, colon);
    return std::string(address);
}
