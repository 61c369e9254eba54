/*
 * Polls a condition while handling pending Qt events, giving up once a deadline passes.
 */
#include "tests/support/EventLoop.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

bool runEventLoopUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so a condition that already holds returns true
    // even with a timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Events are handled for at most 10 ms, then a 1 ms sleep keeps an idle loop from
        // spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void runEventLoopFor(int durationMs)
{
    // The condition never holds, so this runs until the deadline.
    runEventLoopUntil([] { return false; }, durationMs);
}
