#include "setup/EngineState.h"

#include "platform/Processes.h"

#include <QFile>
#include <QLockFile>

namespace {

// The most of the status file that is read: the engine writes a few hundred bytes.
constexpr qint64 largestStatusBytes = 64 * 1024;

QString timeText(const QDateTime &time, const QDateTime &now, const QLocale &locale)
{
    const QDateTime local = time.toLocalTime();
    if (local.date() == now.toLocalTime().date())
        return locale.toString(local.time(), QLocale::ShortFormat);
    return locale.toString(local, QLocale::ShortFormat);
}

// A count with its noun: "1 article", "1.234 articles".
QString counted(long long count, const QLocale &locale, const QString &one, const QString &many)
{
    return locale.toString(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// How the last pass of the status went: "last pass 10:00 passed (1 article, 0 mailed)", or
// "last pass 10:00 failed: STEP (REPLY); 3 matches wait", or "...; 3 matches wait for their mail:
// REASON" when the mail server said why; empty while the first pass runs.
QString lastPassText(const EngineStatus &status, const QDateTime &now, const QLocale &locale)
{
    if (status.passRunning() || !status.passEnded.isValid())
        return {};
    const QString when = timeText(status.passStarted, now, locale);
    const QString totals = QStringLiteral("%1, %2 mailed")
                               .arg(counted(status.articles, locale, QStringLiteral("article"),
                                            QStringLiteral("articles")),
                                    locale.toString(status.mailed));
    QString text;
    switch (status.outcome) {
    case EngineStatus::Outcome::Unknown:
        text = QStringLiteral("last pass %1 (%2)").arg(when, totals);
        break;
    case EngineStatus::Outcome::Passed:
        text = QStringLiteral("last pass %1 passed (%2)").arg(when, totals);
        break;
    case EngineStatus::Outcome::Stopped:
        text = QStringLiteral("last pass %1 stopped (%2)").arg(when, totals);
        break;
    case EngineStatus::Outcome::Failed:
        text = QStringLiteral("last pass %1 failed: %2").arg(when, status.failure);
        if (!status.reply.isEmpty())
            text += QStringLiteral(" (%1)").arg(status.reply);
        break;
    }
    if (const long long waiting = status.waiting.value_or(0); waiting > 0) {
        text += QStringLiteral("; %1 %2").arg(
            counted(waiting, locale, QStringLiteral("match"), QStringLiteral("matches")),
            waiting == 1 ? QStringLiteral("waits") : QStringLiteral("wait"));
        if (!status.waitingReason.isEmpty())
            text += QStringLiteral(" for %1 mail: %2")
                        .arg(waiting == 1 ? QStringLiteral("its") : QStringLiteral("their"), status.waitingReason);
    }
    return text;
}

} // namespace

EngineState EngineState::read()
{
    EngineState state;
    qint64 pid = 0;
    // Read only: the window never takes the lock, which would keep an engine from starting.
    QLockFile lock(QString::fromLatin1(EngineStatus::lockFileName));
    state.running = lock.getLockInfo(&pid, nullptr, nullptr) && processRuns(pid);
    QFile file(QString::fromLatin1(EngineStatus::fileName));
    if (!file.open(QIODevice::ReadOnly))
        return state;
    std::optional<EngineStatus> status = EngineStatus::parse(file.read(largestStatusBytes));
    if (!status)
        return state;
    // While an engine runs, its own status alone; else that of the engine that ended last.
    if (state.running ? status->pid == pid && !status->ended.isValid() : status->ended.isValid())
        state.status = std::move(status);
    return state;
}

QString EngineState::text(const QDateTime &now, const QLocale &locale) const
{
    if (!running) {
        QString text = QStringLiteral("Filter engine: not running");
        if (!status)
            return text;
        if (status->intervalSeconds == 0.0)
            text += QStringLiteral(" (with \"Connect every\" 0 it makes one pass and ends)");
        const QString lastPass = lastPassText(*status, now, locale);
        return lastPass.isEmpty() ? text : text + QStringLiteral("; ") + lastPass;
    }
    if (!status)
        return QStringLiteral("Filter engine: running");
    QString text = QStringLiteral("Filter engine: running since %1").arg(timeText(status->runningSince, now, locale));
    if (status->passRunning())
        text += QStringLiteral(", in a pass since %1").arg(timeText(status->passStarted, now, locale));
    const QString lastPass = lastPassText(*status, now, locale);
    if (!lastPass.isEmpty())
        text += QStringLiteral(", ") + lastPass;
    // After a failure or the matches that wait, told after a semicolon, the next pass follows one
    // too.
    const bool listed = !lastPass.isEmpty()
                        && (status->outcome == EngineStatus::Outcome::Failed || status->waiting.value_or(0) > 0);
    if (status->nextPass.isValid())
        text += (listed ? QStringLiteral("; next at %1") : QStringLiteral(", next at %1"))
                    .arg(timeText(status->nextPass, now, locale));
    return text;
}
