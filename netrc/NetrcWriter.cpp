#include "netrc/NetrcWriter.h"

#include "durable/DurableFile.h"
#include "netrc/Netrc.h"
#include "netrc/NetrcTokens.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QThread>

#include <optional>

namespace {

// A value as the reader takes it back: bare when it can stand as a word, else quoted.
QByteArray netrcValue(const QString &value)
{
    QByteArray bytes = value.toUtf8();
    const bool bare = !bytes.isEmpty() && !bytes.startsWith('#') && bytes.indexOf('"') < 0 && bytes.indexOf('\\') < 0
                      && std::none_of(
                          bytes.begin(), bytes.end(),
                          [](char c) {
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
    QString entryLogin; // the login that entry names, or an empty text
    std::optional<qsizetype> fallback; // the `default` entry's start
    // The last token is "macdef" (a keyword or another's value: either starts a body), whose
    // body an added line would join.
    bool endsInMacro = false;
    // The last token, a keyword without its value, which would take an added entry's first word.
    std::optional<qsizetype> dangling;
    // The entry ends in a value "macdef", which made what follows it a macro's body: replacing
    // the entry would bring that body to life as the entry's words, so the new entry goes
    // before it and the old one stays behind it, unread.
    bool entryOpensMacro = false;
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
        while (last + 1 < keywords.size() && !isEntryStart(tokens[keywords[last + 1]].text)) {
            ++last;
            const qsizetype at = keywords[last];
            if (tokens[at].text == "login" && at + 1 < tokens.size())
                places.entryLogin = QString::fromUtf8(tokens[at + 1].text);
        }
        const qsizetype lastToken = last + 1 < keywords.size() ? keywords[last + 1] - 1 : tokens.size() - 1;
        places.entry = EntrySpan{tokens[i].begin, tokens[lastToken].end};
        places.entryOpensMacro = tokens[lastToken].text == "macdef";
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
    if (places.entry && places.entryOpensMacro)
        return text.insert(places.entry->begin, entry + '\n');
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

std::optional<QString> netrcEntryLogin(const QByteArray &netrcText, const QString &host)
{
    QList<NetrcToken> tokens = netrcTokens(netrcText);
    const EntryPlaces places = findPlaces(tokens, host);
    eraseNetrcTokens(tokens);
    if (!places.entry)
        return std::nullopt;
    return places.entryLogin;
}

namespace {

constexpr QFileDevice::Permissions othersPermissions = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                       | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                       | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Another writer holds the lock for one read and one write of a small file: a lock still held
// after this long belongs to a writer that hangs.
constexpr int netrcLockWaitMs = 10000;
constexpr unsigned long netrcLockRetryMs = 5;

} // namespace

NetrcStorePlan planNetrcLogin(const QString &host, const QString &login)
{
    NetrcStorePlan plan;
    const QString path = netrcPath();
    plan.fileExists = QFile::exists(path);
    std::optional<QByteArray> text = readNetrcText(&plan.error);
    if (!text)
        return plan;
    plan.readableByOthers = plan.fileExists && (QFile::permissions(path) & othersPermissions) != 0;
    if (const std::optional<QString> entryLogin = netrcEntryLogin(*text, host); entryLogin && *entryLogin != login)
        plan.otherLogin = *entryLogin;
    wipeSecret(*text);
    return plan;
}

QString netrcStoreQuestion(const QString &host, const NetrcStorePlan &plan)
{
    QString question = QStringLiteral("The password would be written into ~/.netrc in plain text. ~/.netrc is "
                                      "your file, read by curl, ftp, git and other programs.");
    if (plan.readableByOthers)
        question += QStringLiteral(" Others can read it now: it will be made readable only by you.");
    else if (!plan.fileExists)
        question += QStringLiteral(" It will be created, readable only by you.");
    if (plan.otherLogin) {
        question += QStringLiteral(" It holds the login \"%1\" for %2, which another program may use: it will be "
                                   "replaced.")
                        .arg(*plan.otherLogin, host);
    }
    return question + QStringLiteral("\n\nStore the login for %1 in ~/.netrc?").arg(host);
}

QString storeNetrcLogin(const QString &host, const QString &login, const QString &password,
                        const QString &replacedLogin)
{
    const QString path = netrcPath();
    QLockFile lock(path + QStringLiteral(".lock"));
    // QLockFile's own wait doubles its sleep up to seconds between tries; a writer holds the lock
    // for milliseconds, so the next one tries again at once after a short sleep.
    const QDeadlineTimer deadline(netrcLockWaitMs);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError)
            return QStringLiteral("cannot lock %1: cannot create %1.lock").arg(path);
        if (deadline.hasExpired())
            return QStringLiteral("%1 is being written by another program (%1.lock)").arg(path);
        QThread::msleep(netrcLockRetryMs);
    }
    QString error;
    std::optional<QByteArray> text = readNetrcText(&error);
    if (!text)
        return error;
    if (const std::optional<QString> entryLogin = netrcEntryLogin(*text, host);
        entryLogin && *entryLogin != login && *entryLogin != replacedLogin) {
        wipeSecret(*text);
        return QStringLiteral("%1 holds the login \"%2\" for %3, which was not to be replaced; nothing was stored")
            .arg(path, *entryLogin, host);
    }
    QByteArray written = withNetrcLogin(*text, host, login, password);
    wipeSecret(*text);
    // The file is its owner's alone before the first byte of the password is in it; an existing
    // file keeps its owner's permissions.
    DurableFile::Options options;
    options.newFileMode = 0600;
    options.withheldMode = 0077;
    const std::optional<QString> failure = replaceFile(path, written, options);
    wipeSecret(written);
    return failure.value_or(QString());
}
