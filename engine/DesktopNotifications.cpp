#include "engine/DesktopNotifications.h"

#include "durable/DurableFile.h"
#include "engine/FilterPass.h"
#include "engine/compose/CountedNoun.h"
#include "enginefiles/IniSettings.h"
#include "keyring/Keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QVariantMap>

namespace {

// The application's name and icon, as the menu entry gives them.
constexpr const char *applicationName = "VORPA news filter";
constexpr const char *iconName = "vorpa";
// The most of vorpa-filter.notified that is read: one line of a failure.
constexpr qint64 largestToldBytes = 4096;

QString lastTold()
{
    QFile file(QString::fromLatin1(DesktopNotifications::fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(largestToldBytes)).trimmed();
}

} // namespace

void DesktopNotifications::passEnded(const PassTotals &totals)
{
    const QString told = lastTold();
    if (totals.failure) {
        // The step alone is the reason: a server's reply may differ from pass to pass.
        const QString reason = totals.failure->step.simplified();
        const QString body = totals.failure->reply.isEmpty()
                                 ? totals.failure->step
                                 : totals.failure->step + QStringLiteral(": ") + totals.failure->reply.simplified();
        if (reason != told && notify(QStringLiteral("The news filter's pass failed"), body))
            replaceFile(QString::fromLatin1(fileName), reason.toUtf8() + '\n');
        return;
    }
    if (!told.isEmpty()
        && notify(QStringLiteral("The news filter works again"),
                  QStringLiteral("Its last pass passed: %1 scanned, %2 mailed.")
                      .arg(counted(totals.scanned, "article", "articles"), counted(totals.mailed, "match", "matches"))))
        QFile::remove(QString::fromLatin1(fileName));
    if (totals.mailed > 0 && mailedWanted())
        notify(QStringLiteral("The news filter mailed %1").arg(counted(totals.mailed, "match", "matches")),
               QStringLiteral("%1 scanned.").arg(counted(totals.scanned, "article", "articles")));
}

bool DesktopNotifications::mailedWanted()
{
    return IniSettings::read(QString::fromLatin1(IniSettings::fileName)).notifyMailed;
}

bool DesktopNotifications::notify(const QString &summary, const QString &body)
{
    // Without a session bus Qt's D-Bus would start one (X11's autolaunch): nothing is asked.
    if (!sessionBusPresent())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    // A server that is not running is not started for this: activation may take long.
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value())
        return false;
    // freedesktop.org's desktop notifications 1.2: Notify(app_name, replaces_id, app_icon,
    // summary, body, actions, hints, expire_timeout), -1 leaving the time to the server.
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QString::fromLatin1(service), QStringLiteral("Notify"));
    call << QString::fromLatin1(applicationName) << 0U << QString::fromLatin1(iconName) << summary << body
         << QStringList() << QVariantMap() << -1;
    return bus.call(call, QDBus::Block, answerTimeoutMs).type() == QDBusMessage::ReplyMessage;
}
