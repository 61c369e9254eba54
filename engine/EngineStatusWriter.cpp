/*
 * Keeps one EngineStatus in memory, changes only the fields each step of the engine touches, and
 * after every change writes the whole status again through replaceFile. The expected order is
 * started, then passStarted, passEnded and nextPass for each pass, then ended. A write that fails
 * is logged the first time only, and the engine goes on.
 */
#include "engine/EngineStatusWriter.h"

#include "durable/DurableFile.h"
#include "engine/EngineLog.h"
#include "engine/FilterPass.h"

#include <QCoreApplication>

EngineStatusWriter::EngineStatusWriter(EngineLog &log)
    : m_log(log)
{
}

void EngineStatusWriter::started()
{
    // Clearing first drops the fields of any earlier run, so a new run shows no old pass.
    m_status = {};
    m_status.pid = QCoreApplication::applicationPid();
    m_status.runningSince = QDateTime::currentDateTimeUtc();
    write();
}

void EngineStatusWriter::passStarted()
{
    m_status.passStarted = QDateTime::currentDateTimeUtc();
    m_status.nextPass = {};
    write();
}

void EngineStatusWriter::passEnded(const PassTotals &totals, PassEnd end, std::optional<long long> waiting,
                                   std::optional<double> intervalSeconds)
{
    m_status.passEnded = QDateTime::currentDateTimeUtc();
    m_status.articles = totals.scanned;
    m_status.mailed = totals.mailed;
    // A stop outranks a failure: a pass that failed and was then stopped shows Stopped.
    m_status.outcome = end == PassEnd::Stopped ? EngineStatus::Outcome::Stopped
                       : totals.failure        ? EngineStatus::Outcome::Failed
                                               : EngineStatus::Outcome::Passed;
    m_status.failure = totals.failure ? totals.failure->step : QString();
    m_status.reply = totals.failure ? totals.failure->reply : QString();
    m_status.waiting = waiting;
    // The reason is kept only when some match waits; a count of 0 or none clears it.
    m_status.waitingReason = waiting.value_or(0) > 0 ? totals.waitingReason : QString();
    m_status.intervalSeconds = intervalSeconds;
    write();
}

void EngineStatusWriter::nextPass(const QDateTime &when)
{
    m_status.nextPass = when;
    write();
}

void EngineStatusWriter::ended()
{
    // A pid of 0 is taken as an engine that never started, so nothing is written.
    if (m_status.pid == 0)
        return;
    m_status.ended = QDateTime::currentDateTimeUtc();
    m_status.nextPass = {};
    write();
}

void EngineStatusWriter::write()
{
    const std::optional<QString> failure = replaceFile(QString::fromLatin1(EngineStatus::fileName), m_status.toBytes());
    if (failure && !m_reportedFailure)
        m_log.write(*failure + QStringLiteral(": the setup window cannot show the engine's state"));
    // Once set, the flag stays set: a later success does not clear it, so a second failure is
    // never logged.
    m_reportedFailure = m_reportedFailure || failure;
}
