/*
 * Splits netrc text into tokens, groups them into machine and default entries, and picks one entry
 * for a host and user. The entries' values share the tokens' buffers, so eraseNetrcTokens, run
 * once the login is built, overwrites those values as well. The file's text is read into one
 * buffer, which is wiped after parsing.
 */
#include "netrc/Netrc.h"

#include "netrc/NetrcTokens.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace {

// One entry of the file: `machine NAME` or `default`, with its values as the file's tokens
// hold them (shared, not copied).
struct NetrcEntry {
    bool isDefault = false;
    QByteArray machine;
    QByteArray login;
    QByteArray password;
};

QList<NetrcEntry> netrcEntries(const QList<NetrcToken> &tokens)
{
    QList<NetrcEntry> entries;
    // False before the first machine or default and after a macdef, so a login or password that
    // stands there is skipped.
    bool inEntry = false;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const QByteArray &token = tokens[i].text;
        const bool hasValue = i + 1 < tokens.size();
        if (token == "machine" && hasValue) {
            // ++i takes the next token as the name, so a name that reads "login" is not treated as
            // a keyword.
            entries.append(NetrcEntry{false, tokens[++i].text, {}, {}});
            inEntry = true;
        } else if (token == "default") {
            entries.append(NetrcEntry{true, {}, {}, {}});
            inEntry = true;
        } else if ((token == "login" || token == "password" || token == "account") && hasValue) {
            const QByteArray &value = tokens[++i].text;
            if (inEntry && token == "login")
                entries.last().login = value;
            else if (inEntry && token == "password")
                entries.last().password = value;
        } else if (token == "macdef") {
            inEntry = false;
        }
    }
    return entries;
}

} // namespace

void wipeSecret(QString &text)
{
    // Text that points at constant data (a literal) has no buffer of its own to overwrite.
    if (text.data_ptr().d_ptr() != nullptr)
        ::explicit_bzero(const_cast<QChar *>(text.constData()), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void wipeSecret(QByteArray &bytes)
{
    if (bytes.data_ptr().d_ptr() != nullptr)
        ::explicit_bzero(const_cast<char *>(bytes.constData()), std::size_t(bytes.size()));
    bytes.clear();
}

std::optional<NetrcLogin> findNetrcLogin(const QByteArray &netrcText, const QString &host, const QString &user)
{
    QList<NetrcToken> tokens = netrcTokens(netrcText);
    const QList<NetrcEntry> entries = netrcEntries(tokens);
    const NetrcEntry *found = nullptr;
    const NetrcEntry *fallback = nullptr;
    for (const NetrcEntry &entry : entries) {
        // An empty user matches any login; otherwise the login must equal the user exactly.
        const bool userFits = user.isEmpty() || QString::fromUtf8(entry.login) == user;
        if (entry.isDefault) {
            if (!fallback && userFits)
                fallback = &entry;
        } else if (!found && userFits && QString::fromUtf8(entry.machine).compare(host, Qt::CaseInsensitive) == 0) {
            found = &entry;
        }
    }
    if (const NetrcEntry *chosen = found ? found : fallback) {
        std::optional<NetrcLogin> login{NetrcLogin{}};
        login->login = QString::fromUtf8(chosen->login);
        login->password = QString::fromUtf8(chosen->password);
        // Wipes the shared token buffers only after the login strings have been made from them.
        eraseNetrcTokens(tokens);
        return login;
    }
    eraseNetrcTokens(tokens);
    return std::nullopt;
}

QString netrcPath()
{
    return QDir::home().filePath(QStringLiteral(".netrc"));
}

std::optional<QByteArray> readNetrcText(QString *error)
{
    QFile file(netrcPath());
    // A missing file is not an error: its empty text finds no entry.
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    QByteArray text(file.size(), '\0');
    const qint64 got = file.read(text.data(), text.size());
    // A failed read returns -1, which leaves an empty text; a short read keeps only the bytes that
    // arrived.
    text.truncate(qMax<qint64>(got, 0));
    return text;
}

std::optional<NetrcLogin> findNetrcLogin(const QString &host, const QString &user)
{
    std::optional<QByteArray> text = readNetrcText();
    if (!text)
        return std::nullopt;
    std::optional<NetrcLogin> login = findNetrcLogin(*text, host, user);
    wipeSecret(*text);
    // The permission check only runs when there is a password that others could read.
    if (login && !login->password.isEmpty())
        login->readableByOthers = (QFile::permissions(netrcPath()) & (QFile::ReadGroup | QFile::ReadOther)) != 0;
    return login;
}

QString netrcReadableWarning()
{
    return QStringLiteral("~/.netrc holds a password that group or others can read; chmod 600 ~/.netrc");
}
