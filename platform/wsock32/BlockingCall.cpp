/*
 * Runs a Windows Sockets 1.1 blocking wait as short poll slices, with the thread's blocking hook
 * called between them, and lets the hook end the wait by cancelling it. The hook, the in-progress
 * flag and the cancel flag are thread_local. So each thread has its own hook and its own single
 * call, and cancel() reaches only a wait running on the same thread, that is, from inside its
 * hook.
 */
#include "platform/wsock32/BlockingCall.h"

#include "platform/Messaging.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace {

// The default hook handles the thread's pending messages, as the standard's default does.
BOOL defaultHook()
{
    processPendingMessages();
    return FALSE;
}

// How long a wait sleeps between two runs of the hook.
constexpr int hookIntervalMs = 10;

thread_local winsock::BLOCKINGHOOK hook = defaultHook;
thread_local bool blocking = false;
thread_local bool cancelled = false;

} // namespace

namespace BlockingCall {

int wait(std::vector<pollfd> &descriptors, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so time spent in the hook counts against the time-out.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    blocking = true;
    // Reset on each wait, so a cancel left from an earlier call does not end this one.
    cancelled = false;
    int ready = 0;
    for (;;) {
        // Each slice is at most hookIntervalMs, shortened to what is left: with timeoutMs 25 the
        // polls last 10, 10, then 5 ms; with -1 every poll lasts 10 ms.
        int sliceMs = hookIntervalMs;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            sliceMs = static_cast<int>(std::max<long long>(0, std::min<long long>(left, hookIntervalMs)));
        }
        ready = ::poll(descriptors.data(), descriptors.size(), sliceMs);
        // EINTR is not a failure: the loop goes on, or ends with 0 once the deadline has passed.
        if (ready < 0 && errno != EINTR) {
            ready = -winsock::WSAENOBUFS;
            break;
        }
        if (ready > 0 || (timeoutMs >= 0 && Clock::now() >= deadline)) {
            ready = std::max(ready, 0);
            break;
        }
        // The hook runs again as long as it returns TRUE, and stops as soon as it has cancelled
        // the call.
        while (hook() && !cancelled) {
        }
        if (cancelled) {
            ready = -winsock::WSAEINTR;
            break;
        }
    }
    blocking = false;
    return ready;
}

bool inProgress()
{
    return blocking;
}

winsock::BLOCKINGHOOK setHook(winsock::BLOCKINGHOOK newHook)
{
    const winsock::BLOCKINGHOOK previous = hook;
    hook = newHook;
    return previous;
}

void restoreDefaultHook()
{
    hook = defaultHook;
}

int cancel()
{
    if (!blocking)
        return winsock::WSAEINVAL;
    cancelled = true;
    return 0;
}

} // namespace BlockingCall
