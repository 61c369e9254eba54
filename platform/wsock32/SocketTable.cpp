/*
 * Keeps the library's sockets in a map keyed by handle, and every method holds the one mutex for
 * its whole body. add hands out the next handle above the last one, find shares a socket and
 * leaves it in place, and take and takeAll remove entries and pass them to the caller.
 */
#include "platform/wsock32/SocketTable.h"

#include "platform/wsock32/Socket.h"

std::shared_ptr<Socket> SocketTable::add(int descriptor, int type)
{
    std::lock_guard lock(m_mutex);
    // Pre-increment, so the first socket gets 0x101, one above the starting value.
    auto socket = std::make_shared<Socket>(++m_lastHandle, descriptor, type);
    m_sockets.emplace(socket->handle(), socket);
    return socket;
}

std::shared_ptr<Socket> SocketTable::find(winsock::SOCKET handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sockets.find(handle);
    return it == m_sockets.end() ? nullptr : it->second;
}

std::shared_ptr<Socket> SocketTable::take(winsock::SOCKET handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_sockets.find(handle);
    if (it == m_sockets.end())
        return nullptr;
    auto socket = std::move(it->second);
    m_sockets.erase(it);
    return socket;
}

std::vector<std::shared_ptr<Socket>> SocketTable::takeAll()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::shared_ptr<Socket>> all;
    all.reserve(m_sockets.size());
    for (auto &[handle, socket] : m_sockets)
        all.push_back(std::move(socket));
    m_sockets.clear();
    return all;
}
