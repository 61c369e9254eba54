#include "netrc/Netrc.h"

#include <QDir>
#include <QFile>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// A token in double quotes, from the quote at `at` to the closing one or the end of the line:
// a backslash takes the character after it as it is, but for \n, \r and \t, as curl reads it.
QByteArray quotedToken(const QByteArray &line, qsizetype &at)
{
    QByteArray token;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
        if (line[at] == '\\' && at + 1 < line.size()) {
            const char escaped = line[++at];
            token += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
        } else {
            token += line[at];
        }
    }
    ++at; // the closing quote
    return token;
}

// The netrc tokens, with macro bodies (from "macdef NAME" to the next empty line) and comment
// lines left out. A token is a run of characters other than blanks, or a quoted text ("a b").
QList<QByteArray> netrcTokens(const QByteArray &text)
{
    QList<QByteArray> tokens;
    const QList<QByteArray> lines = text.split('\n');
    bool inMacro = false;
    for (const QByteArray &line : lines) {
        if (inMacro) {
            inMacro = !line.trimmed().isEmpty();
            continue;
        }
        bool first = true;
        for (qsizetype at = 0; at < line.size();) {
            if (isBlank(line[at])) {
                ++at;
                continue;
            }
            if (first && line[at] == '#')
                break;
            first = false;
            QByteArray token;
            if (line[at] == '"') {
                token = quotedToken(line, at);
            } else {
                const qsizetype start = at;
                while (at < line.size() && !isBlank(line[at]))
                    ++at;
                token = line.mid(start, at - start);
            }
            tokens += token;
            if (token == "macdef") {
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
    QList<QByteArray> tokens = netrcTokens(netrcText);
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
    for (QByteArray &token : tokens)
        token.fill('\0');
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
