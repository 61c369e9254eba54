#include "platform/wsock32/Socket.h"

#include "platform/wsock32/AsyncSelection.h"

#include <QThread>

#include <sys/socket.h>
#include <unistd.h>

Socket::Socket(winsock::SOCKET handle, int descriptor, int type)
    : m_handle(handle)
    , m_descriptor(descriptor)
    , m_type(type)
{
}

Socket::~Socket()
{
    // Watchers on another thread keep a descriptor of their own until that thread drops them;
    // the connection ends now all the same.
    if (m_selection && m_selection->windowThread() != QThread::currentThread())
        ::shutdown(m_descriptor, SHUT_WR);
    m_selection.reset();
    ::close(m_descriptor);
}

void Socket::setSelection(std::unique_ptr<AsyncSelection> selection)
{
    m_selection = std::move(selection);
}
