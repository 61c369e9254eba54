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
    QByteArray bytes = value.toUtf8();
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

bool takesValue(const QByteArray &token)
{
    return token == "machine" || token == "login" || token == "password" || token == "account";
}

// The tokens that stand where a keyword stands, as the reader walks them: a keyword that takes
// a value (machine, login, password, account) has its value after it, which is never a keyword
// whatever it says.
QList<qsizetype> keywordPlaces(const QList<NetrcToken> &tokens)
{
    QList<qsizetype> places;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        places += i;
        if (takesValue(tokens[i].text) && i + 1 < tokens.size())
            ++i;
    }
    return places;
}

// Where the text changes: host's entry, from its "machine" to the end of its last token, or
// the place before which a new entry goes.
struct EntrySpan {
    qsizetype begin = 0;
    qsizetype end = 0;
};

struct EntryPlaces {
    std::optional<EntrySpan> entry; // the first entry for host
    std::optional<qsizetype> fallback; // the `default` entry's start
    // The last token is "macdef" (a keyword or another's value: either starts a body), whose
    // body an added line would join.
    bool endsInMacro = false;
    // The last token, a keyword without its value, which would take an added entry's first word.
    std::optional<qsizetype> dangling;
};

EntryPlaces findPlaces(const QList<NetrcToken> &tokens, const QString &host)
{
    EntryPlaces places;
    const QList<qsizetype> keywords = keywordPlaces(tokens);
    if (!keywords.isEmpty() && keywords.back() == tokens.size() - 1 && takesValue(tokens.back().text))
        places.dangling = tokens.back().begin;
    places.endsInMacro = !tokens.isEmpty() && tokens.back().text == "macdef";
    for (qsizetype k = 0; k < keywords.size(); ++k) {
        const qsizetype i = keywords[k];
        const QByteArray &token = tokens[i].text;
        if (!isEntryStart(token))
            continue;
        if (token == "default" && !places.fallback)
            places.fallback = tokens[i].begin;
        if (places.entry || token != "machine" || i + 1 >= tokens.size()
            || QString::fromUtf8(tokens[i + 1].text).compare(host, Qt::CaseInsensitive) != 0)
            continue;
        qsizetype last = k;
        while (last + 1 < keywords.size() && !isEntryStart(tokens[keywords[last + 1]].text))
            ++last;
        const qsizetype lastToken = last + 1 < keywords.size() ? keywords[last + 1] - 1 : tokens.size() - 1;
        places.entry = EntrySpan{tokens[i].begin, tokens[lastToken].end};
    }
    return places;
}

} // namespace

QByteArray withNetrcLogin(const QByteArray &netrcText, const QString &host, const QString &login,
                          const QString &password)
{
    const QByteArray entry = "machine " + netrcValue(host) + " login " + netrcValue(login) + " password "
                             + netrcValue(password);
    QList<NetrcToken> tokens = netrcTokens(netrcText);
    const EntryPlaces places = findPlaces(tokens, host);
    eraseNetrcTokens(tokens);
    QByteArray text = netrcText;
    if (places.entry)
        return text.replace(places.entry->begin, places.entry->end - places.entry->begin, entry);
    if (places.fallback || places.dangling)
        return text.insert(places.fallback ? *places.fallback : *places.dangling, entry + '\n');
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    // A macro's body ends at an empty line.
    if (places.endsInMacro && !text.endsWith("\n\n"))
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
