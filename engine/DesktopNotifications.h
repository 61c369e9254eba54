#pragma once

#include <QString>

struct PassTotals;

// Tells the desktop how the passes go, as notifications (org.freedesktop.Notifications on the
// session bus): a pass that failed for a reason not told before, once; the first pass that
// passed after a failure was told; and, when vorpa.ini beside config.txt says
// "[notify] mailed=true", the matches a pass mailed. The reason last told is kept in
// vorpa-filter.notified beside the status, so that engines started for one pass each (--once
// from the timer) tell it once too. Without a session bus, or without a notification server on
// it, nothing is told, nothing is kept and nothing waits; a notification server that does not
// answer costs one bounded wait.
class DesktopNotifications {
public:
    static constexpr const char *fileName = "vorpa-filter.notified";
    static constexpr const char *service = "org.freedesktop.Notifications";
    // The longest wait for the notification server's answer.
    static constexpr int answerTimeoutMs = 2000;

    // After every pass of an engine that holds the directory.
    void passEnded(const PassTotals &totals);

private:
    static bool mailedWanted();
    // True once the notification server took it.
    static bool notify(const QString &summary, const QString &body);
};
