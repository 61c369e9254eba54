#include "netrc/Netrc.h"

#include <QDir>
#include <QFile>

namespace {

// The netrc tokens, with macro bodies (from "macdef NAME" to the next empty line) left out.
QList<QByteArray> netrcTokens(const QByteArray &text)
{
    QList<QByteArray> tokens;
    const QList<QByteArray> lines = text.split('\n');
    bool inMacro = false;
    for (const QByteArray &rawLine : lines) {
        const QByteArray line = rawLine.trimmed();
        if (inMacro) {
            inMacro = !line.isEmpty();
            continue;
        }
        const QList<QByteArray> words = line.simplified().split(' ');
        for (qsizetype i = 0; i < words.size(); ++i) {
            if (words[i].isEmpty())
                continue;
            if (words[i].startsWith('#') && i == 0)
                break;
            tokens += words[i];
            if (words[i] == "macdef") {
                inMacro = true;
                break;
            }
        }
    }
    return tokens;
}

} // namespace

std::optional<NetrcLogin> findNetrcLogin(const QByteArray &netrcText, const QString &host)
{
    const QList<QByteArray> tokens = netrcTokens(netrcText);
    std::optional<NetrcLogin> found;
    std::optional<NetrcLogin> fallback;
    std::optional<NetrcLogin> *current = nullptr;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QByteArray &token = tokens[i];
        const bool hasValue = i + 1 < tokens.size();
        if (token == "machine" && hasValue) {
            const bool ours = !found && QString::fromUtf8(tokens[++i]).compare(host, Qt::CaseInsensitive) == 0;
            if (ours)
                found.emplace();
            current = ours ? &found : nullptr;
        } else if (token == "default") {
            if (!fallback)
                fallback.emplace();
            current = found ? nullptr : &fallback;
        } else if ((token == "login" || token == "password" || token == "account") && hasValue) {
            const QString value = QString::fromUtf8(tokens[++i]);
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
    return found ? found : fallback;
}

std::optional<NetrcLogin> findNetrcLogin(const QString &host)
{
    QFile file(QDir::home().filePath(QStringLiteral(".netrc")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return findNetrcLogin(file.readAll(), host);
}
