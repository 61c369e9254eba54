#include "keyring/Keyring.h"

#include "keyring/KeychainCalls.h"
#include "platform/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

QString keychainService(LoginService service)
{
    return QStringLiteral("vorpa:") + loginServiceName(service);
}

// The module's entry points, loaded on the first call and kept for the process's life; null
// when the module cannot be loaded (an installation that lacks it).
struct KeychainModule {
    ReadKeychainEntry read = nullptr;
    WriteKeychainEntry write = nullptr;
};

const KeychainModule &keychainModule()
{
    static const KeychainModule module = [] {
        KeychainModule entries;
        if (const HMODULE handle = LoadLibraryA(keychainModuleName); handle >= 32) {
            entries.read = reinterpret_cast<ReadKeychainEntry>(GetProcAddress(handle, keychain_ordinal::readEntry));
            entries.write = reinterpret_cast<WriteKeychainEntry>(GetProcAddress(handle, keychain_ordinal::writeEntry));
        }
        return entries;
    }();
    return module;
}

// The longest wait the keyring did not answer in, in milliseconds; 0 while it has answered every
// question. A question with a wait no longer than that is not put to it again by this process:
// the engine and vorpa-sendmail, which always wait as long, pay the wait once a run, while the
// setup window's questions that may wait for the user to unlock the keyring (a minute) still
// go to it after a short one timed out.
std::atomic<qint64> silentUpToMs{0};

bool keyringSilentFor(std::chrono::milliseconds wait)
{
    return wait.count() <= silentUpToMs.load();
}

std::mutex noticeMutex;
std::function<void(const QString &)> keyringNotice = [](const QString &line) {
    const QString text = QCoreApplication::applicationName() + QStringLiteral(": warning: ") + line + u'\n';
    std::fputs(text.toLocal8Bit().constData(), stderr);
};

void notice(const QString &line)
{
    const std::lock_guard lock(noticeMutex);
    if (keyringNotice)
        keyringNotice(line);
}

// The first time the keyring does not answer: a notice, and no further question.
QString noAnswerError(std::chrono::milliseconds wait)
{
    QString error = QStringLiteral("the keyring did not answer in %1 s").arg(wait.count() / 1000.0);
    qint64 silent = silentUpToMs.load();
    while (silent < wait.count() && !silentUpToMs.compare_exchange_weak(silent, wait.count())) {
    }
    if (silent < wait.count())
        notice(error
               + QStringLiteral("; logins come from ~/.netrc, and this program does not wait for it so long "
                                "again"));
    return error;
}

QString silentError()
{
    return QStringLiteral("the keyring did not answer earlier in this run");
}

QString noModuleError()
{
    return QStringLiteral("the keyring module %1 cannot be loaded").arg(QLatin1StringView(keychainModuleName));
}

bool keyringReachable()
{
    return QCoreApplication::instance() != nullptr && sessionBusPresent();
}

// The bytes of a UTF-16 code point in UTF-8.
void appendUtf8(QByteArray &to, char32_t point)
{
    if (point < 0x80) {
        to += char(point);
    } else if (point < 0x800) {
        to += char(0xC0 | (point >> 6));
        to += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        to += char(0xE0 | (point >> 12));
        to += char(0x80 | ((point >> 6) & 0x3F));
        to += char(0x80 | (point & 0x3F));
    } else {
        to += char(0xF0 | (point >> 18));
        to += char(0x80 | ((point >> 12) & 0x3F));
        to += char(0x80 | ((point >> 6) & 0x3F));
        to += char(0x80 | (point & 0x3F));
    }
}

// RFC 8259 7: a string from the quote at `at`, unescaped into `to` (room for it reserved
// first, so that no outgrown buffer keeps a piece of it); false when it is no string.
bool readJsonString(QByteArrayView json, qsizetype &at, QByteArray &to)
{
    if (at >= json.size() || json[at] != '"')
        return false;
    to.reserve(json.size() - at);
    const auto hex = [&](qsizetype from, char32_t &value) {
        bool ok = from + 4 <= json.size();
        value = ok ? json.sliced(from, 4).toUInt(&ok, 16) : 0;
        return ok;
    };
    for (++at; at < json.size(); ++at) {
        const char c = json[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            to += c;
            continue;
        }
        if (++at >= json.size())
            return false;
        switch (json[at]) {
        case 'b':
            to += '\b';
            break;
        case 'f':
            to += '\f';
            break;
        case 'n':
            to += '\n';
            break;
        case 'r':
            to += '\r';
            break;
        case 't':
            to += '\t';
            break;
        case 'u': {
            char32_t point = 0;
            if (!hex(at + 1, point))
                return false;
            at += 4;
            // A high surrogate with its low one after it is one code point.
            char32_t low = 0;
            if (point >= 0xD800 && point < 0xDC00 && at + 2 < json.size() && json[at + 1] == '\\' && json[at + 2] == 'u'
                && hex(at + 3, low) && low >= 0xDC00 && low < 0xE000) {
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                at += 6;
            }
            appendUtf8(to, point);
            break;
        }
        default:
            to += json[at];
            break; // \" \\ \/
        }
    }
    return false;
}

void skipBlanks(QByteArrayView json, qsizetype &at)
{
    while (at < json.size() && (json[at] == ' ' || json[at] == '\t' || json[at] == '\n' || json[at] == '\r'))
        ++at;
}

// Steps over the character c where it stands at at; false when another or none stands there.
bool skipCharacter(QByteArrayView json, qsizetype &at, char c)
{
    if (at >= json.size() || json[at] != c)
        return false;
    ++at;
    return true;
}

// The login and password of an entry, a JSON object of strings as writeKeyringLogin writes
// it, read without a parser's copies: each value is unescaped into one buffer, turned into the
// login's text and overwritten. False for anything else (another program's entry).
bool readEntryJson(QByteArrayView json, NetrcLogin &login)
{
    qsizetype at = 0;
    skipBlanks(json, at);
    if (!skipCharacter(json, at, '{'))
        return false;
    bool ok = true;
    for (bool first = true; ok; first = false) {
        skipBlanks(json, at);
        if (at < json.size() && json[at] == '}' && first)
            break;
        QByteArray name;
        QByteArray value;
        ok = readJsonString(json, at, name);
        skipBlanks(json, at);
        ok = ok && skipCharacter(json, at, ':');
        skipBlanks(json, at);
        ok = ok && readJsonString(json, at, value);
        if (ok && name == "login")
            login.login = QString::fromUtf8(value);
        else if (ok && name == "password")
            login.password = QString::fromUtf8(value);
        wipeSecret(value);
        skipBlanks(json, at);
        if (!ok || at >= json.size() || json[at] == '}')
            break;
        ok = skipCharacter(json, at, ',');
    }
    ok = ok && at < json.size() && json[at] == '}';
    if (!ok)
        wipeSecret(login.password);
    return ok;
}

} // namespace

bool sessionBusPresent()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

void setKeyringNotice(std::function<void(const QString &line)> notice)
{
    const std::lock_guard lock(noticeMutex);
    keyringNotice = std::move(notice);
}

KeyringLookup readKeyringLogin(LoginService service, const QString &host, std::chrono::milliseconds wait)
{
    KeyringLookup lookup;
    if (!keyringReachable()) {
        lookup.error = QStringLiteral("no D-Bus session bus");
        return lookup;
    }
    if (keyringSilentFor(wait)) {
        lookup.error = silentError();
        return lookup;
    }
    if (!keychainModule().read) {
        lookup.error = noModuleError();
        return lookup;
    }
    KeychainReply reply = keychainModule().read(keychainService(service), host, wait);
    switch (reply.status) {
    case KeychainReply::Status::NoAnswer:
        lookup.error = noAnswerError(wait);
        return lookup;
    case KeychainReply::Status::NotFound:
    case KeychainReply::Status::NoCollection:
        lookup.answer = KeyringAnswer::NoEntry;
        return lookup;
    case KeychainReply::Status::Locked:
        lookup.answer = KeyringAnswer::Locked;
        lookup.error = QStringLiteral("the keyring holds a login for %1 and stayed locked").arg(host);
        notice(lookup.error + QStringLiteral("; unlock it to use that login"));
        return lookup;
    case KeychainReply::Status::Failed:
        lookup.error = reply.error;
        notice(QStringLiteral("the keyring failed: %1").arg(reply.error));
        return lookup;
    case KeychainReply::Status::Done:
        break;
    }
    // An entry of this service and host that another program wrote in a form of its own is
    // none of ours.
    const bool ours = readEntryJson(reply.data, lookup.login);
    wipeSecret(reply.data);
    if (!ours) {
        lookup.answer = KeyringAnswer::NoEntry;
        return lookup;
    }
    lookup.answer = KeyringAnswer::Found;
    lookup.login.place = QStringLiteral("the keyring");
    return lookup;
}

KeyringStore writeKeyringLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                               std::chrono::milliseconds wait)
{
    if (!keyringReachable())
        return {QStringLiteral("no D-Bus session bus"), false};
    if (keyringSilentFor(wait))
        return {silentError(), false};
    if (!keychainModule().write)
        return {noModuleError(), false};
    QByteArray secret = QJsonDocument(
                            QJsonObject{{QStringLiteral("login"), login}, {QStringLiteral("password"), password}})
                            .toJson(QJsonDocument::Compact);
    const KeychainReply reply = keychainModule().write(keychainService(service), host, secret, wait);
    wipeSecret(secret);
    switch (reply.status) {
    case KeychainReply::Status::Done:
        return {};
    case KeychainReply::Status::NoAnswer:
        return {noAnswerError(wait), false};
    case KeychainReply::Status::NoCollection:
        return {QStringLiteral("it has no default collection to keep logins in, and making one was not allowed: "
                               "its prompt was dismissed"),
                true};
    case KeychainReply::Status::NotFound:
    case KeychainReply::Status::Locked:
    case KeychainReply::Status::Failed:
        break;
    }
    return {reply.error, true};
}
