#include "netrc/Netrc.h"

#include "netrc/NetrcTokens.h"

#include <QDir>
#include <QFile>

std::optional<NetrcLogin> findNetrcLogin(const QByteArray &netrcText, const QString &host)
{
    QList<NetrcToken> tokens = netrcTokens(netrcText);
    std::optional<NetrcLogin> found;
    std::optional<NetrcLogin> fallback;
    std::optional<NetrcLogin> *current = nullptr;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QByteArray &token = tokens[i].text;
        const bool hasValue = i + 1 < tokens.size();
        if (token == "machine" && hasValue) {
            const bool ours = !found && QString::fromUtf8(tokens[++i].text).compare(host, Qt::CaseInsensitive) == 0;
            if (ours)
                found.emplace();
            current = ours ? &found : nullptr;
        } else if (token == "default") {
            if (!fallback)
                fallback.emplace();
            current = found ? nullptr : &fallback;
        } else if ((token == "login" || token == "password" || token == "account") && hasValue) {
            const QString value = QString::fromUtf8(tokens[++i].text);
            if (current && *current) {
                if (token == "login")
                    (*current)->login = value;
                else if (token == "password")
                    (*current)->password = value;
            }
        } else if (token == "macdef") {
            current = nullptr;
        }
    }
    eraseNetrcTokens(tokens);
    return found ? found : fallback;
}

std::optional<NetrcLogin> findNetrcLogin(const QString &host)
{
    QFile file(QDir::home().filePath(QStringLiteral(".netrc")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray text = file.readAll();
    std::optional<NetrcLogin> login = findNetrcLogin(text, host);
    text.fill('\0');
    if (login && !login->password.isEmpty())
        login->readableByOthers = (file.permissions() & (QFile::ReadGroup | QFile::ReadOther)) != 0;
    return login;
}

QString netrcReadableWarning()
{
    return QStringLiteral("~/.netrc holds a password that group or others can read; chmod 600 ~/.netrc");
}
