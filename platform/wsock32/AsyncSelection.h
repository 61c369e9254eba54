#pragma once

#include "platform/WinSock.h"

class QThread;
class Socket;

// A socket's WSAAsyncSelect registration: it watches the socket on the event loop of the
// window's thread and posts each requested event to the window as the message, with the
// socket handle as wParam and WSAMAKESELECTREPLY(event, error) as lParam.
//
// As Windows Sockets specifies, each event is posted once and then held back until the call
// that re-enables it: FD_READ (and FD_OOB) until the next recv, FD_ACCEPT until the next
// accept, FD_WRITE until a send would block. FD_CONNECT comes once when a connect ends, with
// its error, and FD_WRITE follows a successful one. FD_CLOSE comes once, when the peer's
// close is reached after all data were read: error 0 for an orderly close, the error for a
// reset or an abort.
//
// Threads. The socket's calls may come from any thread, the registration's own too; its
// watchers always live on the window's thread: they are made, changed and destroyed there.
// A call from another thread hands its change to that thread, which applies it the next time
// its event loop runs; the notifications it re-enables follow from there. The watchers keep a
// descriptor of their own for the socket, so a socket closed from another thread is released
// (and its peer sees the close) once the window's thread has dropped its watchers.
class AsyncSelection {
public:
    // The window must exist (windowThread() names its thread).
    AsyncSelection(Socket &socket, HWND window, QThread *windowThread, UINT message, long events);
    ~AsyncSelection();
    AsyncSelection(const AsyncSelection &) = delete;
    AsyncSelection &operator=(const AsyncSelection &) = delete;

    // False when the socket could not be watched (no descriptor left to watch it with).
    bool watching() const;

    HWND window() const { return m_window; }
    QThread *windowThread() const { return m_windowThread; }
    UINT message() const { return m_message; }
    long events() const { return m_events; }

    // The calls that re-enable notifications report here, and so do those that change the
    // socket's phase (connect, listen).
    void phaseChanged();
    void received(bool outOfBand);
    void sendWouldBlock();
    void accepted();

private:
    class Watch;

    HWND m_window = 0;
    QThread *m_windowThread = nullptr;
    UINT m_message = 0;
    long m_events = 0;
    Watch *m_watch = nullptr; // lives on the window's thread
};
