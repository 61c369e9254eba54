// The module keychain.so: the keyring's read and write jobs, through QtKeychain.

#include "keyring/KeychainCalls.h"
#include "platform/ModuleExports.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <type_traits>

namespace {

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
        if (reply.status == KeychainReply::Status::Done)
            reply.data = job->binaryData();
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
