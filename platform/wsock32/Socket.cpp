#include "platform/wsock32/Socket.h"

#include "platform/wsock32/AsyncSelection.h"

#include <unistd.h>

Socket::Socket(winsock::SOCKET handle, int descriptor, int type)
    : m_handle(handle)
    , m_descriptor(descriptor)
    , m_type(type)
{
}

Socket::~Socket()
{
    m_selection.reset();
    ::close(m_descriptor);
}

void Socket::setSelection(std::unique_ptr<AsyncSelection> selection)
{
    m_selection = std::move(selection);
}
