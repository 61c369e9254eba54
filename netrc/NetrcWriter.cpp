#include "netrc/NetrcWriter.h"

#include "netrc/NetrcTokens.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <optional>

namespace {

// A value as the reader takes it back: bare when it can stand as a word, else quoted.
QByteArray netrcValue(const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    const bool bare = !bytes.isEmpty() && !bytes.startsWith('#') && bytes.indexOf('"') < 0 && bytes.indexOf('\\') < 0
                      && std::none_of(bytes.begin(), bytes.end(), [](char c) {
                             return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
                         });
    if (bare)
        return bytes;
    QByteArray quoted = "\"";
    for (const char c : bytes) {
        if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '\t')
            quoted += "\\t";
        else if (c == '"' || c == '\\')
            quoted += QByteArray("\\") + c;
        else
            quoted += c;
    }
    return quoted + '"';
}

bool isEntryStart(const QByteArray &token)
{
    return token == "machine" || token == "default" || token == "macdef";
}

// Where host's entry stands in the text: from its "machine" to the end of its last token.
struct EntrySpan {
    qsizetype begin = 0;
    qsizetype end = 0;
};

std::optional<EntrySpan> findEntry(const QList<NetrcToken> &tokens, const QString &host)
{
    for (qsizetype i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].text != "machine"
            || QString::fromUtf8(tokens[i + 1].text).compare(host, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype last = i + 1;
        while (last + 1 < tokens.size() && !isEntryStart(tokens[last + 1].text))
            ++last;
        return EntrySpan{tokens[i].begin, tokens[last].end};
    }
    return std::nullopt;
}

std::optional<qsizetype> findDefault(const QList<NetrcToken> &tokens)
{
    for (const NetrcToken &token : tokens) {
        if (token.text == "default")
            return token.begin;
    }
    return std::nullopt;
}

} // namespace

QByteArray withNetrcLogin(const QByteArray &netrcText, const QString &host, const QString &login,
                          const QString &password)
{
    const QByteArray entry = "machine " + netrcValue(host) + " login " + netrcValue(login) + " password "
                             + netrcValue(password);
    QList<NetrcToken> tokens = netrcTokens(netrcText);
    const std::optional<EntrySpan> found = findEntry(tokens, host);
    const std::optional<qsizetype> fallback = findDefault(tokens);
    eraseNetrcTokens(tokens);
    QByteArray text = netrcText;
    if (found)
        return text.replace(found->begin, found->end - found->begin, entry);
    if (fallback)
        return text.insert(*fallback, entry + '\n');
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    return text + entry + '\n';
}

QString storeNetrcLogin(const QString &host, const QString &login, const QString &password)
{
    const QString path = QDir::home().filePath(QStringLiteral(".netrc"));
    QFile current(path);
    const bool exists = current.exists();
    QByteArray text;
    if (exists) {
        if (!current.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read %1: %2").arg(path, current.errorString());
        text = current.readAll();
        current.close();
    }
    QByteArray written = withNetrcLogin(text, host, login, password);
    text.fill('\0');
    QSaveFile file(path);
    // A new file is the owner's alone before the first byte is in it.
    const bool opened = file.open(QIODevice::WriteOnly)
                        && (exists || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const bool stored = opened && file.write(written) == written.size() && file.commit();
    written.fill('\0');
    if (!stored)
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}
