#pragma once

#include "platform/WinSock.h"

#include <atomic>
#include <memory>

class AsyncSelection;

// One socket of the library: the POSIX descriptor behind a Windows Sockets handle. The
// descriptor itself is always non-blocking; a socket in blocking mode waits in the library
// (BlockingCall.h), where a blocking hook can run. The phase and the error that broke the
// connection are also written by the notification watchers on their window's thread.
class Socket {
public:
    enum class Phase { Fresh, Connecting, Connected, Listening };

    Socket(winsock::SOCKET handle, int descriptor, int type);
    ~Socket();
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;

    winsock::SOCKET handle() const { return m_handle; }
    int descriptor() const { return m_descriptor; }
    int type() const { return m_type; }

    bool blocking() const { return m_blocking && !m_selection; }
    void setBlocking(bool blocking) { m_blocking = blocking; }

    Phase phase() const { return m_phase; }
    void setPhase(Phase phase) { m_phase = phase; }

    // The error that ended the connection (a reset, an abort), which every later receive
    // and send reports; 0 while there is none.
    int brokenBy() const { return m_brokenBy; }
    void setBrokenBy(int error) { m_brokenBy = error; }

    // shutdown for sending was called: a send fails with WSAESHUTDOWN, not as a reset.
    bool sendShutDown() const { return m_sendShutDown; }
    void setSendShutDown() { m_sendShutDown = true; }

    // The WSAAsyncSelect registration, if any.
    AsyncSelection *selection() const { return m_selection.get(); }
    void setSelection(std::unique_ptr<AsyncSelection> selection);

private:
    winsock::SOCKET m_handle = winsock::INVALID_SOCKET;
    int m_descriptor = -1;
    int m_type = 0;
    bool m_blocking = true;
    std::atomic<Phase> m_phase = Phase::Fresh;
    bool m_sendShutDown = false;
    std::atomic<int> m_brokenBy = 0;
    std::unique_ptr<AsyncSelection> m_selection;
};
