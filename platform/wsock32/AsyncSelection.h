#pragma once

#include "platform/WinSock.h"

#include <QSocketNotifier>

class Socket;

// A socket's WSAAsyncSelect registration: it watches the socket on the event loop of the
// thread that registered it and posts each requested event to the window as the message,
// with the socket handle as wParam and WSAMAKESELECTREPLY(event, error) as lParam.
//
// As Windows Sockets specifies, each event is posted once and then held back until the call
// that re-enables it: FD_READ (and FD_OOB) until the next recv, FD_ACCEPT until the next
// accept, FD_WRITE until a send would block. FD_CONNECT comes once when a connect ends, with
// its error, and FD_WRITE follows a successful one. FD_CLOSE comes once, when the peer's
// close is reached after all data were read: error 0 for an orderly close, the error for a
// reset or an abort.
class AsyncSelection {
public:
    AsyncSelection(Socket &socket, HWND window, UINT message, long events);

    HWND window() const { return m_window; }
    UINT message() const { return m_message; }
    long events() const { return m_events; }

    // The calls that re-enable notifications report here, and so do those that change the
    // socket's phase (connect, listen).
    void phaseChanged();
    void received(bool outOfBand);
    void sendWouldBlock();
    void accepted();

private:
    void readReady();
    void writeReady();
    void exceptionReady();
    void notify(long event, int error);
    void update();

    Socket &m_socket;
    HWND m_window = 0;
    UINT m_message = 0;
    long m_events = 0;
    QSocketNotifier m_read;
    QSocketNotifier m_write;
    QSocketNotifier m_exception;
    // Events posted and waiting for the call that re-enables them
    bool m_readHeld = false;
    bool m_outOfBandHeld = false;
    bool m_closeSeen = false;
    // FD_WRITE is due when the socket can take data
    bool m_writeWanted = false;
};
