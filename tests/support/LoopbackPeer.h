#pragma once

#include "tests/support/WinsockApi.h"

#include <cstdint>
#include <string>

// The other end of a test's connection, on 127.0.0.1 and made with the sockets library
// itself: a listening socket on an ephemeral port and the connections it accepts. Every wait
// is bounded; a blocking call waits without handling messages, so that the code under test
// sees nothing of the peer's waiting.
class LoopbackPeer {
public:
    // Starts the library in api and listens with the given backlog.
    LoopbackPeer(WinsockApi &api, int backlog = 4);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    std::uint16_t port() const { return m_port; }

    // Accepts the next connection within timeoutMs; false when none came.
    bool accept(int timeoutMs = 5000);
    bool connected() const { return m_connection != winsock::INVALID_SOCKET; }
    // Sends all of data on the accepted connection.
    bool send(const std::string &data);
    // What arrives on the accepted connection within timeoutMs, until at least size bytes.
    std::string receive(std::size_t size, int timeoutMs = 5000);
    // Whether the other end closed the accepted connection within timeoutMs; what it sent
    // before is read and dropped.
    bool closedByClient(int timeoutMs = 5000);
    // Closes the accepted connection in order, or with a reset.
    void close();
    void reset();
    // A connection of the peer's own to the listening socket, which is never accepted.
    bool connectToListener();

private:
    bool waitReadable(winsock::SOCKET socket, int timeoutMs);

    WinsockApi &m_api;
    winsock::SOCKET m_listener = winsock::INVALID_SOCKET;
    winsock::SOCKET m_connection = winsock::INVALID_SOCKET;
    winsock::SOCKET m_ownClient = winsock::INVALID_SOCKET;
    std::uint16_t m_port = 0;
};
