#include "engine/SmtpServerAddress.h"

#include "engine/HostAndPort.h"

std::optional<SmtpServerAddress> SmtpServerAddress::parse(std::string_view text)
{
    constexpr std::string_view startTlsScheme = "smtp://";
    constexpr std::string_view implicitTlsScheme = "smtps://";
    SmtpServerAddress address;
    if (text.starts_with(startTlsScheme)) {
        address.security = SmtpSecurity::StartTls;
        text.remove_prefix(startTlsScheme.size());
    } else if (text.starts_with(implicitTlsScheme)) {
        address.security = SmtpSecurity::ImplicitTls;
        text.remove_prefix(implicitTlsScheme.size());
    }
    if (address.security != SmtpSecurity::None && text.ends_with('/'))
        text.remove_suffix(1);
    const auto hostAndPort = parseHostAndPort(text, defaultSmtpPort(address.security));
    if (!hostAndPort)
        return std::nullopt;
    address.host = hostAndPort->first.toLatin1().toStdString();
    address.port = hostAndPort->second;
    return address;
}
