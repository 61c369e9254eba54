#include "keyring/Keyring.h"

#include "keyring/KeychainCalls.h"
#include "platform/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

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

QString noAnswerError(std::chrono::milliseconds wait)
{
    return QStringLiteral("the keyring did not answer in %1 s").arg(wait.count() / 1000.0);
}

QString noModuleError()
{
    return QStringLiteral("the keyring module %1 cannot be loaded").arg(QLatin1StringView(keychainModuleName));
}

bool keyringReachable()
{
    return QCoreApplication::instance() != nullptr && sessionBusPresent();
}

} // namespace

bool sessionBusPresent()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

KeyringLookup readKeyringLogin(LoginService service, const QString &host, std::chrono::milliseconds wait)
{
    KeyringLookup lookup;
    if (!keyringReachable()) {
        lookup.error = QStringLiteral("no D-Bus session bus");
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
        lookup.answer = KeyringAnswer::NoEntry;
        return lookup;
    case KeychainReply::Status::Failed:
        lookup.error = reply.error;
        return lookup;
    case KeychainReply::Status::Done:
        break;
    }
    const QJsonDocument document = QJsonDocument::fromJson(reply.data);
    reply.data.fill('\0');
    // An entry of this service and host that another program wrote in a form of its own is
    // none of ours.
    if (!document.isObject()) {
        lookup.answer = KeyringAnswer::NoEntry;
        return lookup;
    }
    const QJsonObject entry = document.object();
    lookup.answer = KeyringAnswer::Found;
    lookup.login.login = entry.value(QStringLiteral("login")).toString();
    lookup.login.password = entry.value(QStringLiteral("password")).toString();
    lookup.login.place = QStringLiteral("the keyring");
    return lookup;
}

QString writeKeyringLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                          std::chrono::milliseconds wait)
{
    if (!keyringReachable())
        return QStringLiteral("no D-Bus session bus");
    if (!keychainModule().write)
        return noModuleError();
    QByteArray secret = QJsonDocument(
                            QJsonObject{{QStringLiteral("login"), login}, {QStringLiteral("password"), password}})
                            .toJson(QJsonDocument::Compact);
    const KeychainReply reply = keychainModule().write(keychainService(service), host, secret, wait);
    secret.fill('\0');
    switch (reply.status) {
    case KeychainReply::Status::Done:
        return {};
    case KeychainReply::Status::NoAnswer:
        return noAnswerError(wait);
    case KeychainReply::Status::NotFound:
    case KeychainReply::Status::Failed:
        break;
    }
    return reply.error;
}
