#pragma once

#include <QString>

// The kind of server a login is for; a login is kept by kind and host.
enum class LoginService {
    News, // "nntp"
    Mail, // "smtp"
};

// The service's name in the keyring: "nntp" or "smtp".
inline QString loginServiceName(LoginService service)
{
    return service == LoginService::News ? QStringLiteral("nntp") : QStringLiteral("smtp");
}
