#pragma once

#include "platform/WinSock.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class Socket;

// The library's open sockets by handle. Handles count up and are never reused, so a
// notification that is still queued for a closed socket can never be taken for a newer one.
class SocketTable {
public:
    std::shared_ptr<Socket> add(int descriptor, int type);
    std::shared_ptr<Socket> find(winsock::SOCKET handle);
    std::shared_ptr<Socket> take(winsock::SOCKET handle);
    std::vector<std::shared_ptr<Socket>> takeAll();

private:
    std::mutex m_mutex;
    std::map<winsock::SOCKET, std::shared_ptr<Socket>> m_sockets;
    winsock::SOCKET m_lastHandle = 0x100;
};
