// The module keychain.so: the keyring's read and write jobs, through QtKeychain.

#include "keyring/KeychainCalls.h"
#include "platform/ModuleExports.h"

#include <qt6keychain/keychain.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QEventLoop>
#include <QMap>
#include <QTimer>

#include <memory>
#include <type_traits>

namespace {

// The Secret Service (freedesktop.org's Secret Service API 0.2), asked directly only to learn
// why a job of QtKeychain found nothing or could not store.
const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString secretsInterface = QStringLiteral("org.freedesktop.Secret.Service");

QDBusMessage askSecretService(const QString &method, const QVariantList &arguments, std::chrono::milliseconds wait)
{
    QDBusMessage call = QDBusMessage::createMethodCall(secretsService, secretsPath, secretsInterface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, int(wait.count()));
}

// Whether the keyring holds an entry of QtKeychain's for service and key in a locked
// collection. QtKeychain keeps an entry with the attributes "server" (the service) and "user"
// (the key); SearchItems answers with the unlocked and the locked items that match, and never
// prompts.
bool lockedEntryExists(const QString &service, const QString &key, std::chrono::milliseconds wait)
{
    using Attributes = QMap<QString, QString>;
    qDBusRegisterMetaType<Attributes>();
    const Attributes attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), key}};
    const QDBusMessage reply = askSecretService(QStringLiteral("SearchItems"), {QVariant::fromValue(attributes)}, wait);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return false;
    const auto locked = qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
    return !locked.isEmpty();
}

// Whether the keyring has no collection under the alias "default", where QtKeychain stores;
// ReadAlias answers "/" for an alias that names none.
bool defaultCollectionMissing(std::chrono::milliseconds wait)
{
    const QDBusMessage reply = askSecretService(QStringLiteral("ReadAlias"), {QStringLiteral("default")}, wait);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1)
        return false;
    return qdbus_cast<QDBusObjectPath>(reply.arguments().at(0)).path() == QLatin1String("/");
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

template <typename Job>
KeychainReply finish(std::unique_ptr<Job> job, std::chrono::milliseconds wait)
{
    KeychainReply reply;
    if (!runJob(*job, wait)) {
        static_cast<void>(job.release()); // a job that has not finished deletes itself when it does
        reply.status = KeychainReply::Status::NoAnswer;
        return reply;
    }
    switch (job->error()) {
    case QKeychain::NoError:
        reply.status = KeychainReply::Status::Done;
        break;
    case QKeychain::EntryNotFound:
        reply.status = KeychainReply::Status::NotFound;
        break;
    default:
        reply.status = KeychainReply::Status::Failed;
        reply.error = job->errorString();
        break;
    }
    if constexpr (std::is_same_v<Job, QKeychain::ReadPasswordJob>) {
        // The reply shares the job's buffer, which the caller overwrites where it is kept.
        if (reply.status == KeychainReply::Status::Done)
            reply.data = job->binaryData();
        // A dismissed unlock prompt ends the job as if the entry were not there.
        else if (reply.status == KeychainReply::Status::NotFound && lockedEntryExists(job->service(), job->key(), wait))
            reply.status = KeychainReply::Status::Locked;
    } else {
        if (reply.status == KeychainReply::Status::Failed && defaultCollectionMissing(wait))
            reply.status = KeychainReply::Status::NoCollection;
    }
    return reply;
}

KeychainReply readEntry(const QString &service, const QString &key, std::chrono::milliseconds wait)
{
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(service);
    job->setKey(key);
    return finish(std::move(job), wait);
}

KeychainReply writeEntry(const QString &service, const QString &key, const QByteArray &data,
                         std::chrono::milliseconds wait)
{
    auto job = std::make_unique<QKeychain::WritePasswordJob>(service);
    job->setKey(key);
    job->setBinaryData(data);
    return finish(std::move(job), wait);
}

// The entry points keep their exact types, which the loader casts back.
static_assert(std::is_same_v<decltype(&readEntry), ReadKeychainEntry>);
static_assert(std::is_same_v<decltype(&writeEntry), WriteKeychainEntry>);

} // namespace

extern "C" __attribute__((visibility("default"))) const ExportEntry vorpaExportTable[] = {
    {keychain_ordinal::readEntry, "readEntry", reinterpret_cast<FARPROC>(&readEntry)},
    {keychain_ordinal::writeEntry, "writeEntry", reinterpret_cast<FARPROC>(&writeEntry)},
    {0, nullptr, nullptr},
};
