#include "platform/wsock32/AsyncSelection.h"

#include "platform/Messaging.h"
#include "platform/wsock32/ErrorNumbers.h"
#include "platform/wsock32/Socket.h"

#include <cerrno>
#include <sys/socket.h>

using winsock::FD_ACCEPT;
using winsock::FD_CLOSE;
using winsock::FD_CONNECT;
using winsock::FD_OOB;
using winsock::FD_READ;
using winsock::FD_WRITE;

AsyncSelection::AsyncSelection(Socket &socket, HWND window, UINT message, long events)
    : m_socket(socket)
    , m_window(window)
    , m_message(message)
    , m_events(events)
    , m_read(socket.descriptor(), QSocketNotifier::Read)
    , m_write(socket.descriptor(), QSocketNotifier::Write)
    , m_exception(socket.descriptor(), QSocketNotifier::Exception)
{
    QObject::connect(&m_read, &QSocketNotifier::activated, [this] { readReady(); });
    QObject::connect(&m_write, &QSocketNotifier::activated, [this] { writeReady(); });
    QObject::connect(&m_exception, &QSocketNotifier::activated, [this] { exceptionReady(); });
    // A connected socket can be written at once.
    m_writeWanted = socket.phase() == Socket::Phase::Connected;
    update();
}

void AsyncSelection::phaseChanged()
{
    update();
}

void AsyncSelection::received(bool outOfBand)
{
    (outOfBand ? m_outOfBandHeld : m_readHeld) = false;
    update();
}

void AsyncSelection::sendWouldBlock()
{
    m_writeWanted = true;
    update();
}

void AsyncSelection::accepted()
{
    m_readHeld = false;
    update();
}

void AsyncSelection::readReady()
{
    if (m_socket.phase() == Socket::Phase::Listening) {
        m_readHeld = true;
        notify(FD_ACCEPT, 0);
    } else {
        char byte = 0;
        const ssize_t peeked = ::recv(m_socket.descriptor(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0) {
            m_readHeld = true;
            notify(FD_READ, 0);
        } else if (peeked == 0) {
            m_closeSeen = true;
            notify(FD_CLOSE, 0);
        } else if (errno != EAGAIN && errno != EINTR) {
            m_closeSeen = true;
            // A connection that the stack gave up on was aborted, in Windows Sockets' words. The
            // peek took the error from the socket, so the socket keeps it for later calls.
            const int error = errno == ETIMEDOUT ? winsock::WSAECONNABORTED : wsaErrorFromErrno(errno);
            m_socket.setBrokenBy(error);
            notify(FD_CLOSE, error);
        }
    }
    update();
}

void AsyncSelection::writeReady()
{
    if (m_socket.phase() == Socket::Phase::Connecting) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(m_socket.descriptor(), SOL_SOCKET, SO_ERROR, &error, &length);
        m_socket.setPhase(error == 0 ? Socket::Phase::Connected : Socket::Phase::Fresh);
        m_writeWanted = error == 0;
        notify(FD_CONNECT, wsaErrorFromErrno(error));
    } else if (m_writeWanted) {
        m_writeWanted = false;
        notify(FD_WRITE, 0);
    }
    update();
}

void AsyncSelection::exceptionReady()
{
    m_outOfBandHeld = true;
    notify(FD_OOB, 0);
    update();
}

void AsyncSelection::notify(long event, int error)
{
    if (m_events & event)
        PostMessageA(m_window, m_message, m_socket.handle(),
                     winsock::WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)));
}

void AsyncSelection::update()
{
    const Socket::Phase phase = m_socket.phase();
    const bool connected = phase == Socket::Phase::Connected;
    m_read.setEnabled((connected && (m_events & (FD_READ | FD_CLOSE)) && !m_readHeld && !m_closeSeen)
                      || (phase == Socket::Phase::Listening && (m_events & FD_ACCEPT) && !m_readHeld));
    m_write.setEnabled(phase == Socket::Phase::Connecting || (connected && m_writeWanted && (m_events & FD_WRITE)));
    m_exception.setEnabled(connected && (m_events & FD_OOB) && !m_outOfBandHeld && !m_closeSeen);
}
