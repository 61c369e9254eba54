/*
 * Plays the far end of a connection with the Winsock functions reached through WinsockApi and the
 * WS macro. The constructor starts the library, installs a blocking hook and listens on an
 * ephemeral loopback port. accept takes one connection into m_connection, which send, receive and
 * closedByClient use and close or reset end. connectToListener makes a separate client socket. The
 * destructor closes each socket still open.
 */
#include "tests/support/LoopbackPeer.h"

using namespace winsock;

namespace {

// Blocking calls of the peer wait quietly.
BOOL waitWithoutMessages()
{
    // The hook handles no messages and reports that none were handled.
    return FALSE;
}

sockaddr_in loopback(WinsockApi &api, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = WS(api, htons)(port);
    address.sin_addr.s_addr = WS(api, htonl)(INADDR_LOOPBACK);
    return address;
}

} // namespace

LoopbackPeer::LoopbackPeer(WinsockApi &api, int backlog)
    : m_api(api)
{
    // When the library does not start, the peer keeps no sockets and port 0, and the destructor
    // closes nothing.
    if (!m_api.start())
        return;
    WS(m_api, WSASetBlockingHook)(waitWithoutMessages);
    m_listener = WS(m_api, socket)(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(m_api, 0);
    WS(m_api, bind)(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
    WS(m_api, listen)(m_listener, backlog);
    int length = sizeof address;
    // getsockname turns the requested port 0 into the ephemeral port actually bound.
    WS(m_api, getsockname)(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = WS(m_api, ntohs)(address.sin_port);
}

LoopbackPeer::~LoopbackPeer()
{
    for (SOCKET socket : {m_connection, m_ownClient, m_listener}) {
        if (socket != INVALID_SOCKET)
            WS(m_api, closesocket)(socket);
    }
    if (m_listener != INVALID_SOCKET)
        WS(m_api, WSAUnhookBlockingHook)();
}

bool LoopbackPeer::waitReadable(SOCKET socket, int timeoutMs)
{
    winsock::fd_set readable{};
    readable.fd_count = 1;
    readable.fd_array[0] = socket;
    // Milliseconds split into seconds and microseconds: 2500 gives {2, 500000}.
    const winsock::timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // Only one socket is in the set, so a result of 1 means it became readable; 0 means the wait
    // ran out.
    return WS(m_api, select)(0, &readable, nullptr, nullptr, &timeout) == 1;
}

bool LoopbackPeer::accept(int timeoutMs)
{
    // A listening socket is readable once a connection is pending, so the accept below does not
    // block.
    if (!waitReadable(m_listener, timeoutMs))
        return false;
    m_connection = WS(m_api, accept)(m_listener, nullptr, nullptr);
    return m_connection != INVALID_SOCKET;
}

bool LoopbackPeer::send(const std::string &data)
{
    // A single send call; true only when it took all of the data at once.
    return WS(m_api, send)(m_connection, data.data(), static_cast<int>(data.size()), 0)
           == static_cast<int>(data.size());
}

bool LoopbackPeer::closedByClient(int timeoutMs)
{
    char buffer[4096];
    // Reads and drops data until recv reports an orderly close (0) or an error; each wait gets the
    // full timeout, so steady traffic can extend the total.
    while (waitReadable(m_connection, timeoutMs)) {
        if (WS(m_api, recv)(m_connection, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
    return false;
}

std::string LoopbackPeer::receive(std::size_t size, int timeoutMs)
{
    std::string received;
    char buffer[4096];
    // Stops at size bytes, at a wait that runs out, or at a close or error; one recv of up to 4096
    // bytes can overshoot size.
    while (received.size() < size && waitReadable(m_connection, timeoutMs)) {
        const int count = WS(m_api, recv)(m_connection, buffer, sizeof buffer, 0);
        if (count <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
}

void LoopbackPeer::close()
{
    WS(m_api, closesocket)(m_connection);
    m_connection = INVALID_SOCKET;
}

void LoopbackPeer::reset()
{
    // Lingering for no time turns the close into a reset.
    const linger abortive{1, 0};
    // SO_LINGER on with a zero timeout.
    WS(m_api, setsockopt)
    (m_connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive), sizeof abortive);
    close();
}

bool LoopbackPeer::connectToListener()
{
    m_ownClient = WS(m_api, socket)(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(m_api, m_port);
    // true only when the blocking connect returns 0.
    return WS(m_api, connect)(m_ownClient, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}
