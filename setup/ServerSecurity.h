#pragma once

#include "keyring/LoginService.h"

#include <optional>
#include <string>
#include <string_view>

// How a server is reached, as the engine reads it from the server's text in config.txt: a
// plain "host[:port]" is reached without encryption; "nntps://" is news over TLS, "smtp://"
// mail with STARTTLS required and "smtps://" mail over TLS.
enum class ServerSecurity {
    None,
    StartTls, // mail only
    Tls,
};

// A server's text split into the security its scheme stands for and the address after it.
struct SecuredServer {
    ServerSecurity security = ServerSecurity::None;
    std::string address;
};

// The scheme is taken off only where it stands for a security choice of the service; any
// other text (a plain name, "nntp://host") is the address as it is.
SecuredServer splitServerText(LoginService service, std::string_view text);

// The security named by a scheme typed at the start of a server's field: those above, and
// "nntp://", which the engine reads as news without encryption. Nothing for a text without one.
std::optional<ServerSecurity> typedSecurity(LoginService service, std::string_view text);

// The text config.txt keeps: the address alone for None, else the scheme and the address. An
// address that starts with a scheme of the service (typed into the field) keeps it as it is:
// the scheme typed is the user's choice, whatever the security box says.
std::string serverText(LoginService service, ServerSecurity security, const std::string &address);

// The host of an address "host", "host:port", "[v6]:port" or "scheme://host:port/", as the
// engine connects to it and looks up its login.
std::string hostOfAddress(std::string_view address);
