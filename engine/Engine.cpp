/*
 * Runs the engine process. It takes the directory's lock file, or hands a pass request to the
 * engine that already holds it. It then runs one pass, or passes on config.txt's interval until a
 * stop signal comes. The signal handler only sets a flag and writes a byte to a pipe, and a socket
 * notifier picks that byte up on the event loop. A running pass sees the flag through shouldStop,
 * and scheduleNext ends the engine afterwards. A local server, named after a hash of the working
 * directory, lets a second start ask for a pass. Each pass rereads config.txt and reports its end
 * to the status file and the desktop.
 */
#include "engine/Engine.h"

#include "durable/DurableFile.h"
#include "engine/FilterPass.h"
#include "engine/MailJournal.h"
#include "engine/Marks.h"
#include "keyring/Keyring.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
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
// Self-pipe: the handler writes to the write end [1], and the notifier made in watchSignals wakes
// the event loop on the read end [0]. Both stay -1 until watchSignals creates them.
int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    stopSignalled = true;
    const char byte = 1;
    // The result is ignored: the pipe is non-blocking, and if it is full it already holds a byte
    // that wakes the loop.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// The longest single wait of the schedule's timer; a long interval is waited for in steps.
constexpr qint64 longestTimerMs = 3600 * 1000;
// How long --stop waits for the running engine to end.
constexpr int stopWaitMs = 30000;

// The matches the journal holds as waiting for their mail, of the groups a pass scans: a
// pending match of a group no longer in the settings waits for nothing.
long long waitingMatches(const MailJournal &journal, const Settings &settings)
{
    long long waiting = 0;
    for (const Settings::Group &group : settings.groups)
        waiting += qsizetype(journal.pending(QByteArray::fromStdString(group.name)).size());
    return waiting;
}

} // namespace

Engine::Engine(EngineOptions options)
    : m_options(std::move(options))
{
    const QByteArray directory = QDir::current().canonicalPath().toUtf8();
    // The first 24 hex digits (96 bits) of the SHA-256 of the canonical path give every engine
    // started in this directory the same short server name.
    m_instanceName = QStringLiteral("vorpa-filter-")
                     + QString::fromLatin1(
                         QCryptographicHash::hash(directory, QCryptographicHash::Sha256).toHex().left(24));
    // Single-shot, because timerTick re-arms it with the time that remains, so a long interval is
    // waited for in steps.
    m_timer.setSingleShot(true);
    m_timer.callOnTimeout(this, [this] { timerTick(); });
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        // The connection itself is the request. Nothing is read from the client, which is closed
        // at once, and each pending connection calls passNow.
        while (QLocalSocket *client = m_server.nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            client->close();
            m_log.write(QStringLiteral("a pass was asked for"));
            passNow();
        }
    });
    // The keyring's notices (one that does not answer, or stays locked) go to the log.
    setKeyringNotice([this](const QString &line) { m_log.write(line); });
}

Engine::~Engine()
{
    setKeyringNotice({});
    // Before the lock goes with the members.
    m_status.ended();
}

bool Engine::stopRequested() const
{
    return stopSignalled;
}

bool Engine::askRunningEngine()
{
    // The running engine may be starting up still: give it a few seconds to listen.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // Up to 50 attempts, each a connect wait of at most 200 ms plus a 100 ms sleep: about 5 to
        // 15 seconds in all before giving up.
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

std::unique_ptr<QLockFile> Engine::directoryLock()
{
    // The lock lives in the directory itself, so that every engine started there meets it,
    // whatever its TMPDIR.
    auto lock = std::make_unique<QLockFile>(QString::fromLatin1(lockFileName));
    lock->setStaleLockTime(0); // only a lock whose process is gone is stale
    return lock;
}

int Engine::stopRunningEngine()
{
    const std::unique_ptr<QLockFile> lock = directoryLock();
    qint64 pid = 0;
    // Getting the lock means no engine holds it, and the lock is released again when it goes out
    // of scope. A missing lock info or a pid of 0 or less also counts as no engine, so kill is
    // never sent to a process group.
    if (lock->tryLock(0) || !lock->getLockInfo(&pid, nullptr, nullptr) || pid <= 0) {
        std::fprintf(stderr, "vorpa-filter: no engine runs in this directory\n");
        return 1;
    }
    // The engine ends on SIGTERM between two steps, as it does when systemd or a user stops it.
    if (::kill(pid_t(pid), SIGTERM) != 0) {
        std::fprintf(stderr, "vorpa-filter: cannot stop the engine (process %lld): %s\n", pid, std::strerror(errno));
        return 1;
    }
    // Polls every 100 ms for up to 30 s. Getting the lock means the engine has ended and released
    // it.
    for (int waited = 0; waited < stopWaitMs; waited += 100) {
        if (lock->tryLock(0))
            return 0;
        QThread::msleep(100);
    }
    std::fprintf(stderr, "vorpa-filter: the engine (process %lld) was asked to stop and has not ended yet\n", pid);
    return 1;
}

Engine::DirectoryState Engine::takeDirectory()
{
    m_lock = directoryLock();
    // LockFailedError means another process holds the lock. Any other error means the lock file
    // cannot be created here.
    if (!m_lock->tryLock(0))
        return m_lock->error() == QLockFile::LockFailedError ? DirectoryState::Taken : DirectoryState::Unwritable;
    // Only once the lock is ours: a server name left behind by an engine that died is removed, and
    // no live engine of this directory can own it.
    QLocalServer::removeServer(m_instanceName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // Not fatal: the engine still runs its passes, but a second start cannot reach it.
    if (!m_server.listen(m_instanceName))
        m_log.write(QStringLiteral("cannot listen for a second start: %1").arg(m_server.errorString()));
    return DirectoryState::Ours;
}

std::optional<QString> Engine::recordsFault()
{
    const QString marksName = QString::fromLatin1(Marks::fileName);
    if (!QFile::exists(marksName)) {
        // With no marks file there is nothing to rewrite, so only whether a new file could be made
        // is checked.
        if (std::optional<QString> failure = checkNewFile(marksName))
            return failure;
    } else {
        Marks marks;
        if (!marks.load())
            return QStringLiteral("cannot read %1").arg(marksName);
        QString failure;
        if (!marks.save(&failure))
            return failure;
    }
    MailJournal journal;
    return journal.open(MailJournal::Access::Append);
}

void Engine::watchSignals()
{
    // The pipe is made once per process and reused on a later call. If it cannot be made, no
    // handler is installed and both signals keep their default action.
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
        // During a pass the stop is left to shouldStop and then to scheduleNext or run, so the
        // pass ends between two steps.
        if (!m_inPass)
            stop();
    });
}

const Settings *Engine::loadSettings()
{
    try {
        // readSettings runs before emplace, so a throw leaves the last good settings in place.
        const Settings &settings = m_settings.emplace(readSettings());
        for (const std::string &adjustment : settings.adjustments)
            m_log.write(QString::fromLocal8Bit(adjustment));
        return &settings;
    } catch (const SettingsError &error) {
        m_settingsFault = QString::fromLocal8Bit(error.what());
        m_log.write(m_settingsFault + (m_settings ? QStringLiteral("; the last good settings stay") : QString()));
        return m_settings ? &*m_settings : nullptr;
    }
}

IniSettings Engine::readIniSettings()
{
    IniSettings ini = IniSettings::read(QString::fromLatin1(IniSettings::fileName));
    for (const QString &problem : ini.problems)
        m_log.write(problem);
    return ini;
}

bool Engine::runPass()
{
    // Cleared at the start, so a request that arrives during this pass sets it again and
    // scheduleNext runs one more pass.
    m_inPass = true;
    m_passRequested = false;
    bool done = false;
    if (!m_options.dryRun)
        m_status.passStarted();
    const Settings *settings = loadSettings();
    if (!settings) {
        passFailedBefore(m_settingsFault);
    } else {
        Marks marks;
        MailJournal journal;
        const std::optional<QString> journalFault = journal.open(m_options.dryRun ? MailJournal::Access::ReadOnly
                                                                                  : MailJournal::Access::Append);
        if (!marks.load()) {
            const QString step = QStringLiteral("cannot read %1").arg(Marks::fileName);
            m_log.write(step + QStringLiteral(": no pass"));
            passFailedBefore(step);
        } else if (journalFault) {
            m_log.write(QStringLiteral("%1: no pass").arg(*journalFault));
            passFailedBefore(*journalFault);
        } else {
            for (const Marks::UnreadableLine &line : marks.unreadableLines()) {
                m_log.write(QStringLiteral("%1 line %2 cannot be read and stays as it is: \"%3\"")
                                .arg(QString::fromLatin1(Marks::fileName))
                                .arg(line.number)
                                .arg(QString::fromLatin1(line.text)));
            }
            PassOptions options;
            options.dryRun = m_options.dryRun;
            options.shouldStop = [this] { return stopRequested(); };
            options.nntpLimits = m_options.nntpLimits();
            options.mailLimits = m_options.mailLimits();
            options.caCertificates = m_options.caCertificates();
            // For measurements only: the client of before pipelining, one command at a time.
            options.pipelining = qEnvironmentVariableIsEmpty("VORPA_NNTP_ONE_AT_A_TIME");
            options.compression = !m_options.noCompression;
            options.caFile = m_options.caFile;
            // Read anew for each pass, so a change to vorpa.ini takes effect at the next pass
            // without a restart.
            const IniSettings ini = readIniSettings();
            options.delivery = ini.mail;
            options.followReplies = ini.followReplies;
            options.mailLogin = ini.mailLogin;
            FilterPass pass(*settings, marks, journal, m_log, options);
            done = pass.run();
            // Set by every pass that runs, so a status of 2 clears again after a pass that wrote
            // its records.
            m_exitStatus = pass.totals().recordsFailed ? 2 : 0;
            passEnded(pass.totals(), waitingMatches(journal, *settings));
        }
    }
    m_inPass = false;
    return done;
}

void Engine::passFailedBefore(const QString &step)
{
    PassTotals totals;
    totals.failure = PassFailure{step, {}};
    passEnded(totals, std::nullopt);
}

void Engine::passEnded(const PassTotals &totals, std::optional<long long> waiting)
{
    if (m_options.dryRun)
        return;
    const bool stopped = stopRequested();
    m_status.passEnded(totals, stopped ? EngineStatusWriter::PassEnd::Stopped : EngineStatusWriter::PassEnd::Done,
                       waiting, m_settings ? std::optional<double>(m_settings->intervalSeconds) : std::nullopt);
    // A pass cut short by a stop says nothing new of the servers.
    if (!stopped)
        m_notifications.passEnded(totals);
}

void Engine::passNow()
{
    // A request made during a pass is remembered instead of nested, and scheduleNext starts it
    // after the pass.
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
        // Posted to the event loop instead of called directly, so repeated requests do not
        // recurse.
        QTimer::singleShot(0, this, [this] { passNow(); });
        return;
    }
    // An interval of zero or less makes even a long-running start end after one pass, with that
    // pass's exit status.
    if (!m_settings || m_settings->intervalSeconds <= 0) {
        m_log.write(QStringLiteral("no interval set: the engine ends after one pass"));
        QCoreApplication::exit(m_exitStatus);
        return;
    }
    // Example: an interval of 90.5 s gives a due time 90 500 ms from now. The time is in UTC, so a
    // shift of local time does not move it.
    m_nextPass = QDateTime::currentDateTimeUtc().addMSecs(qint64(m_settings->intervalSeconds * 1000));
    m_status.nextPass(m_nextPass);
    timerTick();
}

void Engine::timerTick()
{
    const qint64 remaining = QDateTime::currentDateTimeUtc().msecsTo(m_nextPass);
    if (remaining <= 0) {
        passNow();
        return;
    }
    // Example: 2.5 h remaining arms 1 h, then 1 h, then 0.5 h. A machine that slept past the due
    // time passes at once.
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
    // A dry run neither takes the lock nor listens, and it writes no status.
    const DirectoryState directory = m_options.dryRun ? DirectoryState::Ours : takeDirectory();
    if (directory == DirectoryState::Unwritable) {
        std::fprintf(stderr,
                     "vorpa-filter: cannot write %s in this directory: no article is mailed where its mark "
                     "cannot be saved\n",
                     lockFileName);
        return 2;
    }
    if (directory == DirectoryState::Taken) {
        if (askRunningEngine()) {
            std::fprintf(stderr, "vorpa-filter: an engine runs in this directory already; it makes a pass now\n");
            return 0;
        }
        std::fprintf(stderr, "vorpa-filter: another engine holds this directory and does not answer\n");
        return 1;
    }
    if (!loadSettings()) {
        // Settings that were never usable fail the first pass: the window and the desktop say why.
        if (!m_options.dryRun) {
            m_status.started();
            m_status.passStarted();
            passFailedBefore(m_settingsFault);
        }
        return 2;
    }
    if (!m_options.dryRun) {
        m_status.started();
        if (const std::optional<QString> fault = recordsFault()) {
            // The log echoes the line on standard error.
            m_log.write(*fault + QStringLiteral(": no article is mailed where its mark cannot be saved"));
            m_status.passStarted();
            passFailedBefore(*fault);
            return 2;
        }
    }
    // Single pass: 2 when the records failed, otherwise 0 if the pass finished or was stopped, and
    // 1 if not.
    if (m_options.once || m_options.dryRun) {
        const bool done = runPass();
        if (m_exitStatus != 0)
            return m_exitStatus;
        return done || stopRequested() ? 0 : 1;
    }

    m_log.write(QStringLiteral("vorpa-filter started"));
    // m_settings is set here, because loadSettings succeeded above. Without connectAtStart and
    // with an interval, the first pass waits one interval.
    if (m_settings->connectAtStart || m_settings->intervalSeconds <= 0)
        QTimer::singleShot(0, this, [this] { passNow(); });
    else
        scheduleNext();
    return QCoreApplication::exec();
}
