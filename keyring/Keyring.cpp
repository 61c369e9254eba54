#include "keyring/Keyring.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <memory>

namespace {

QString keychainService(LoginService service)
{
    return QStringLiteral("vorpa:") + loginServiceName(service);
}

// Runs the job to its end or until `wait` has passed; false when it did not end in time. A job
// that ends in time is the caller's to delete; one that ends later deletes itself, with nothing
// left waiting for it.
bool runJob(QKeychain::Job &job, std::chrono::milliseconds wait)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(wait, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    loop.exec();
    job.setAutoDelete(!finished);
    return finished;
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
    std::unique_ptr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(keychainService(service)));
    job->setKey(host);
    if (!runJob(*job, wait)) {
        static_cast<void>(job.release()); // a job that has not finished deletes itself when it does
        lookup.error = QStringLiteral("the keyring did not answer in %1 s").arg(wait.count() / 1000.0);
        return lookup;
    }
    if (job->error() == QKeychain::EntryNotFound) {
        lookup.answer = KeyringAnswer::NoEntry;
        return lookup;
    }
    if (job->error() != QKeychain::NoError) {
        lookup.error = job->errorString();
        return lookup;
    }
    QByteArray secret = job->binaryData();
    const QJsonDocument document = QJsonDocument::fromJson(secret);
    secret.fill('\0');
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
    return lookup;
}

QString writeKeyringLogin(LoginService service, const QString &host, const QString &login, const QString &password,
                          std::chrono::milliseconds wait)
{
    if (!keyringReachable())
        return QStringLiteral("no D-Bus session bus");
    std::unique_ptr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(keychainService(service)));
    job->setKey(host);
    QByteArray secret = QJsonDocument(
                            QJsonObject{{QStringLiteral("login"), login}, {QStringLiteral("password"), password}})
                            .toJson(QJsonDocument::Compact);
    job->setBinaryData(secret);
    secret.fill('\0');
    if (!runJob(*job, wait)) {
        static_cast<void>(job.release()); // a job that has not finished deletes itself when it does
        return QStringLiteral("the keyring did not answer in %1 s").arg(wait.count() / 1000.0);
    }
    return job->error() == QKeychain::NoError ? QString() : job->errorString();
}
