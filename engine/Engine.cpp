#include "engine/Engine.h"

#include "engine/FilterPass.h"
#include "engine/Marks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QSslCertificate>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<bool> stopSignalled = false;
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    stopSignalled = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// The longest single wait of the schedule's timer; a long interval is waited for in steps.
constexpr qint64 longestTimerMs = 3600 * 1000;
// How long --stop waits for the running engine to end.
constexpr int stopWaitMs = 30000;

} // namespace

Engine::Engine(EngineOptions options)
    : m_options(std::move(options))
{
    const QByteArray directory = QDir::current().canonicalPath().toUtf8();
    m_instanceName = QStringLiteral("vorpa-filter-")
                     + QString::fromLatin1(
                         QCryptographicHash::hash(directory, QCryptographicHash::Sha256).toHex().left(24));
    m_timer.setSingleShot(true);
    m_timer.callOnTimeout(this, [this] { timerTick(); });
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *client = m_server.nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            client->close();
            m_log.write(QStringLiteral("a pass was asked for"));
            passNow();
        }
    });
}

Engine::~Engine() = default;

bool Engine::stopRequested() const
{
    return stopSignalled;
}

bool Engine::askRunningEngine()
{
    // The running engine may be starting up still: give it a few seconds to listen.
    for (int attempt = 0; attempt < 50; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(m_instanceName);
        if (socket.waitForConnected(200)) {
            socket.write("pass\n");
            socket.waitForBytesWritten(2000);
            socket.disconnectFromServer();
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

std::unique_ptr<QLockFile> Engine::directoryLock() const
{
    auto lock = std::make_unique<QLockFile>(QDir::temp().filePath(m_instanceName + QStringLiteral(".lock")));
    lock->setStaleLockTime(0); // only a lock whose process is gone is stale
    return lock;
}

int Engine::stopRunningEngine()
{
    const std::unique_ptr<QLockFile> lock = directoryLock();
    qint64 pid = 0;
    if (lock->tryLock(0) || !lock->getLockInfo(&pid, nullptr, nullptr) || pid <= 0) {
        std::fprintf(stderr, "vorpa-filter: no engine runs in this directory\n");
        return 1;
    }
    // The engine ends on SIGTERM between two steps, as it does when systemd or a user stops it.
    if (::kill(pid_t(pid), SIGTERM) != 0) {
        std::fprintf(stderr, "vorpa-filter: cannot stop the engine (process %lld): %s\n", pid, std::strerror(errno));
        return 1;
    }
    for (int waited = 0; waited < stopWaitMs; waited += 100) {
        if (lock->tryLock(0))
            return 0;
        QThread::msleep(100);
    }
    std::fprintf(stderr, "vorpa-filter: the engine (process %lld) was asked to stop and has not ended yet\n", pid);
    return 1;
}

bool Engine::takeDirectory()
{
    m_lock = directoryLock();
    if (!m_lock->tryLock(0))
        return false;
    QLocalServer::removeServer(m_instanceName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_instanceName))
        m_log.write(QStringLiteral("cannot listen for a second start: %1").arg(m_server.errorString()));
    return true;
}

void Engine::watchSignals()
{
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    m_signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_signalNotifier.get(), &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        if (!m_inPass)
            stop();
    });
}

bool Engine::loadSettings()
{
    try {
        m_settings = readSettings();
        return true;
    } catch (const SettingsError &error) {
        m_log.write(QString::fromLocal8Bit(error.what())
                    + (m_settings ? QStringLiteral("; the last good settings stay") : QString()));
        return m_settings.has_value();
    }
}

bool Engine::runPass()
{
    m_inPass = true;
    m_passRequested = false;
    bool done = false;
    if (loadSettings()) {
        Marks marks;
        if (!marks.load()) {
            m_log.write(QStringLiteral("cannot read %1: no pass").arg(Marks::fileName));
        } else {
            PassOptions options;
            options.dryRun = m_options.dryRun;
            options.shouldStop = [this] { return stopRequested(); };
            if (m_options.timeoutSeconds > 0) {
                const int seconds = m_options.timeoutSeconds;
                options.nntpLimits.connectMs = options.nntpLimits.replyMs = seconds * 1000;
                options.mailLimits = {seconds, seconds, seconds};
            }
            if (!m_options.caFile.isEmpty())
                options.caCertificates = QSslCertificate::fromPath(m_options.caFile);
            options.caFile = m_options.caFile;
            FilterPass pass(*m_settings, marks, m_log, options);
            done = pass.run();
        }
    }
    m_inPass = false;
    return done;
}

void Engine::passNow()
{
    if (m_inPass) {
        m_passRequested = true;
        return;
    }
    runPass();
    scheduleNext();
}

void Engine::scheduleNext()
{
    if (stopRequested()) {
        stop();
        return;
    }
    if (m_passRequested) {
        QTimer::singleShot(0, this, [this] { passNow(); });
        return;
    }
    if (!m_settings || m_settings->intervalSeconds <= 0) {
        m_log.write(QStringLiteral("no interval set: the engine ends after one pass"));
        QCoreApplication::exit(m_exitStatus);
        return;
    }
    m_nextPass = QDateTime::currentDateTimeUtc().addMSecs(qint64(m_settings->intervalSeconds * 1000));
    timerTick();
}

void Engine::timerTick()
{
    const qint64 remaining = QDateTime::currentDateTimeUtc().msecsTo(m_nextPass);
    if (remaining <= 0) {
        passNow();
        return;
    }
    m_timer.start(std::chrono::milliseconds(std::min(remaining, longestTimerMs)));
}

void Engine::stop()
{
    m_log.write(QStringLiteral("vorpa-filter stopped"));
    m_timer.stop();
    QCoreApplication::exit(m_exitStatus);
}

int Engine::run()
{
    if (m_options.stopRunning)
        return stopRunningEngine();
    watchSignals();
    if (!m_options.dryRun && !takeDirectory()) {
        if (askRunningEngine()) {
            std::fprintf(stderr, "vorpa-filter: an engine runs in this directory already; it makes a pass now\n");
            return 0;
        }
        std::fprintf(stderr, "vorpa-filter: another engine holds this directory and does not answer\n");
        return 1;
    }
    if (!loadSettings())
        return 2;
    if (m_options.once || m_options.dryRun)
        return runPass() ? 0 : 1;

    m_log.write(QStringLiteral("vorpa-filter started"));
    if (m_settings->connectAtStart || m_settings->intervalSeconds <= 0)
        QTimer::singleShot(0, this, [this] { passNow(); });
    else
        scheduleNext();
    return QCoreApplication::exec();
}
