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

} // namespace

EngineState EngineState::read()
{
    EngineState state;
    qint64 pid = 0;
    // Read only: the window never takes the lock, which would keep an engine from starting.
    QLockFile lock(QString::fromLatin1(EngineStatus::lockFileName));
    if (!lock.getLockInfo(&pid, nullptr, nullptr) || !processRuns(pid))
        return state;
    state.running = true;
    QFile file(QString::fromLatin1(EngineStatus::fileName));
    if (!file.open(QIODevice::ReadOnly))
        return state;
    std::optional<EngineStatus> status = EngineStatus::parse(file.read(largestStatusBytes));
    if (status && status->pid == pid && !status->ended.isValid())
        state.status = std::move(status);
    return state;
}

QString EngineState::text(const QDateTime &now, const QLocale &locale) const
{
    if (!running)
        return QStringLiteral("Filter engine: not running");
    if (!status)
        return QStringLiteral("Filter engine: running");
    QString text = QStringLiteral("Filter engine: running since %1").arg(timeText(status->runningSince, now, locale));
    if (status->passRunning()) {
        text += QStringLiteral(", in a pass since %1").arg(timeText(status->passStarted, now, locale));
    } else if (status->passEnded.isValid()) {
        text += QStringLiteral(", last pass %1 (%2 articles, %3 mailed)")
                    .arg(timeText(status->passStarted, now, locale), locale.toString(status->articles),
                         locale.toString(status->mailed));
    }
    if (status->nextPass.isValid())
        text += QStringLiteral(", next at %1").arg(timeText(status->nextPass, now, locale));
    return text;
}
