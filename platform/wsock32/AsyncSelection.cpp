#include "platform/wsock32/AsyncSelection.h"

#include "platform/Messaging.h"
#include "platform/wsock32/ErrorNumbers.h"
#include "platform/wsock32/Socket.h"
#include "platform/wsock32/WinsockLibrary.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

using winsock::FD_ACCEPT;
using winsock::FD_CLOSE;
using winsock::FD_CONNECT;
using winsock::FD_OOB;
using winsock::FD_READ;
using winsock::FD_WRITE;

// The watchers of one registration and what they hold back, on the window's thread. The
// registration reaches it from any thread under its lock; the socket is there only until the
// registration ends.
class AsyncSelection::Watch final : public QObject {
public:
    Watch(Socket &socket, HWND window, UINT message, long events)
        : m_socket(&socket)
        , m_handle(socket.handle())
        , m_descriptor(::fcntl(socket.descriptor(), F_DUPFD_CLOEXEC, 0))
        , m_window(window)
        , m_message(message)
        , m_events(events)
    {
        // A connected socket can be written at once.
        m_writeWanted = socket.phase() == Socket::Phase::Connected;
    }

    ~Watch() override
    {
        // The notifiers go first: none may watch a descriptor that is closed.
        m_read.reset();
        m_write.reset();
        m_exception.reset();
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }

    bool watching() const { return m_descriptor >= 0; }

    // On the window's thread: the notifiers, then their first state.
    void start()
    {
        std::lock_guard lock(m_mutex);
        if (!m_socket)
            return;
        m_read = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
        m_write = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Write);
        m_exception = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Exception);
        m_read->setEnabled(false);
        m_write->setEnabled(false);
        m_exception->setEnabled(false);
        QObject::connect(m_read.get(), &QSocketNotifier::activated, this, [this] { readReady(); });
        QObject::connect(m_write.get(), &QSocketNotifier::activated, this, [this] { writeReady(); });
        QObject::connect(m_exception.get(), &QSocketNotifier::activated, this, [this] { exceptionReady(); });
        update();
    }

    // From any thread: changes what is held back, then lets the window's thread act on it.
    template <typename Change>
    void change(Change &&change)
    {
        std::lock_guard lock(m_mutex);
        if (!m_socket)
            return;
        change(*this);
        if (thread() == QThread::currentThread()) {
            update();
        } else if (!m_updateQueued) {
            m_updateQueued = true;
            WinsockLibrary::keepLoaded();
            QMetaObject::invokeMethod(this, [this] { queuedUpdate(); }, Qt::QueuedConnection);
        }
    }

    // From any thread, as the registration ends: the socket is no longer there.
    void detach()
    {
        std::lock_guard lock(m_mutex);
        m_socket = nullptr;
    }

    // Events posted and waiting for the call that re-enables them
    bool m_readHeld = false;
    bool m_outOfBandHeld = false;
    bool m_closeSeen = false;
    // FD_WRITE is due when the socket can take data
    bool m_writeWanted = false;

private:
    void queuedUpdate()
    {
        std::lock_guard lock(m_mutex);
        m_updateQueued = false;
        if (m_socket)
            update();
    }

    void readReady()
    {
        std::lock_guard lock(m_mutex);
        if (!m_socket)
            return;
        if (m_socket->phase() == Socket::Phase::Listening) {
            m_readHeld = true;
            notify(FD_ACCEPT, 0);
        } else {
            char byte = 0;
            const ssize_t peeked = ::recv(m_descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (peeked > 0) {
                m_readHeld = true;
                notify(FD_READ, 0);
            } else if (peeked == 0) {
                m_closeSeen = true;
                notify(FD_CLOSE, 0);
            } else if (errno != EAGAIN && errno != EINTR) {
                m_closeSeen = true;
                // A connection that the stack gave up on was aborted, in Windows Sockets'
                // words. The peek took the error from the socket, so the socket keeps it for
                // later calls.
                const int error = errno == ETIMEDOUT ? winsock::WSAECONNABORTED : wsaErrorFromErrno(errno);
                m_socket->setBrokenBy(error);
                notify(FD_CLOSE, error);
            }
        }
        update();
    }

    void writeReady()
    {
        std::lock_guard lock(m_mutex);
        if (!m_socket)
            return;
        if (m_socket->phase() == Socket::Phase::Connecting) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &length);
            m_socket->setPhase(error == 0 ? Socket::Phase::Connected : Socket::Phase::Fresh);
            m_writeWanted = error == 0;
            notify(FD_CONNECT, wsaErrorFromErrno(error));
        } else if (m_writeWanted) {
            m_writeWanted = false;
            notify(FD_WRITE, 0);
        }
        update();
    }

    void exceptionReady()
    {
        std::lock_guard lock(m_mutex);
        if (!m_socket)
            return;
        m_outOfBandHeld = true;
        notify(FD_OOB, 0);
        update();
    }

    void notify(long event, int error)
    {
        if (m_events & event)
            PostMessageA(m_window, m_message, m_handle,
                         winsock::WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error)));
    }

    // On the window's thread, locked, with the socket there.
    void update()
    {
        if (!m_read)
            return; // not started yet: start() sets the first state
        const Socket::Phase phase = m_socket->phase();
        const bool connected = phase == Socket::Phase::Connected;
        m_read->setEnabled((connected && (m_events & (FD_READ | FD_CLOSE)) && !m_readHeld && !m_closeSeen)
                           || (phase == Socket::Phase::Listening && (m_events & FD_ACCEPT) && !m_readHeld));
        m_write->setEnabled(phase == Socket::Phase::Connecting
                            || (connected && m_writeWanted && (m_events & FD_WRITE)));
        m_exception->setEnabled(connected && (m_events & FD_OOB) && !m_outOfBandHeld && !m_closeSeen);
    }

    std::mutex m_mutex;
    Socket *m_socket = nullptr;
    const winsock::SOCKET m_handle;
    const int m_descriptor;
    const HWND m_window;
    const UINT m_message;
    const long m_events;
    std::unique_ptr<QSocketNotifier> m_read;
    std::unique_ptr<QSocketNotifier> m_write;
    std::unique_ptr<QSocketNotifier> m_exception;
    bool m_updateQueued = false;
};

AsyncSelection::AsyncSelection(Socket &socket, HWND window, QThread *windowThread, UINT message, long events)
    : m_window(window)
    , m_windowThread(windowThread)
    , m_message(message)
    , m_events(events)
    , m_watch(new Watch(socket, window, message, events))
{
    if (!m_watch->watching())
        return;
    if (windowThread == QThread::currentThread()) {
        m_watch->start();
        return;
    }
    WinsockLibrary::keepLoaded();
    m_watch->moveToThread(windowThread);
    Watch *watch = m_watch;
    QMetaObject::invokeMethod(watch, [watch] { watch->start(); }, Qt::QueuedConnection);
}

AsyncSelection::~AsyncSelection()
{
    m_watch->detach();
    if (m_watch->thread() == QThread::currentThread()) {
        delete m_watch;
    } else {
        WinsockLibrary::keepLoaded();
        m_watch->deleteLater();
    }
}

bool AsyncSelection::watching() const
{
    return m_watch->watching();
}

void AsyncSelection::phaseChanged()
{
    m_watch->change([](Watch &) {});
}

void AsyncSelection::received(bool outOfBand)
{
    m_watch->change([outOfBand](Watch &watch) { (outOfBand ? watch.m_outOfBandHeld : watch.m_readHeld) = false; });
}

void AsyncSelection::sendWouldBlock()
{
    m_watch->change([](Watch &watch) { watch.m_writeWanted = true; });
}

void AsyncSelection::accepted()
{
    m_watch->change([](Watch &watch) { watch.m_readHeld = false; });
}
