#pragma once

#include "platform/wsock32/AsyncRequests.h"
#include "platform/wsock32/SocketTable.h"

#include <mutex>

// The state of the library for the whole process: how often it was started, its sockets and
// its asynchronous requests. The last error is kept per thread.
class WinsockLibrary {
public:
    static WinsockLibrary &instance();
    ~WinsockLibrary();

    void startup();
    // False when the library was not started. The last cleanup closes every socket and ends
    // every asynchronous request.
    bool cleanup();
    // What a call that needs the library finds: 0, WSANOTINITIALISED before start-up, or
    // WSAEINPROGRESS while the thread is inside a blocking call.
    int readiness();

    SocketTable &sockets() { return m_sockets; }
    AsyncRequests &requests() { return m_requests; }

    static int lastError();
    static void setLastError(int error);

    // Keeps the library's code loaded until the process ends, for work that may run after the
    // last FreeLibrary: a lookup's worker thread, or a change queued for another thread.
    static void keepLoaded();

private:
    void shutDownEverything();

    std::mutex m_mutex;
    int m_startups = 0;
    SocketTable m_sockets;
    AsyncRequests m_requests;
};
