/*
 * Tests of the sockets library through a WinsockApi loaded from it. They cover WSAAsyncSelect
 * notifications posted to a MessageRecorder window, blocking calls and their error codes, address
 * parsing and formatting, host and service lookups, blocking hooks, and calls from other threads.
 * The WinsockLibrary fixture starts the library and owns the window. ConnectedSocket adds a
 * LoopbackPeer that has accepted a socket and drops the first notifications, so each test starts
 * from a quiet connection. Host lookups also use test builds named by CROWDED_WSOCK32,
 * UNRESOLVABLE_WSOCK32 and UNANSWERING_WSOCK32, which answer with a crowd, answer not found, or
 * never answer.
 */
#include "tests/platform/CrowdedHostLookup.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/RowName.h"
#include "tests/support/WinsockApi.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace winsock;

namespace {

// Notifications and lookup answers use different message numbers, so received(message) can pick
// out each kind from the one window.
constexpr UINT notifyMessage = WM_USER + 1;
constexpr UINT lookupMessage = WM_USER;

// The sockets library, started, with a window for its notifications.
class WinsockLibrary : public testing::Test {
protected:
    // A failed ASSERT here ends only SetUp, so derived fixtures check HasFatalFailure after
    // calling it.
    void SetUp() override { ASSERT_TRUE(api.start()); }

    sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // The port is given in host order and converted with the library's own htons, so the
        // address is built with the library's byte order.
        address.sin_port = WS(api, htons)(port);
        address.sin_addr.s_addr = WS(api, inet_addr)("127.0.0.1");
        return address;
    }

    // A socket with notifications to the window, connecting to the port.
    SOCKET connectTo(std::uint16_t port, long events = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE)
    {
        const SOCKET socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(socket, INVALID_SOCKET);
        // WSAAsyncSelect is set before connect, so the FD_CONNECT of this connect is not missed.
        EXPECT_EQ(WS(api, WSAAsyncSelect)(socket, window.handle(), notifyMessage, events), 0);
        const sockaddr_in address = loopback(port);
        // WSAAsyncSelect leaves the socket non-blocking, so connect usually fails with
        // WSAEWOULDBLOCK while under way. On loopback it may also succeed at once, so only a
        // failure is checked.
        if (WS(api, connect)(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEWOULDBLOCK);
        }
        return socket;
    }

    // The notifications so far, as (event, error) pairs.
    std::vector<std::pair<WORD, WORD>> notifications() const
    {
        std::vector<std::pair<WORD, WORD>> events;
        // The event is the low word of lParam and the error the high word; a refused connect gives
        // the pair (FD_CONNECT, WSAECONNREFUSED).
        for (const WindowMessage &message : window.received(notifyMessage))
            events.emplace_back(WSAGETSELECTEVENT(message.lParam), WSAGETSELECTERROR(message.lParam));
        return events;
    }

    using Events = std::vector<std::pair<WORD, WORD>>;

    WinsockApi api;
    MessageRecorder window;
};

// A socket connected to a peer that has accepted it, its first notifications (FD_CONNECT,
// FD_WRITE) taken: where the tests of reading, writing and closing start.
class ConnectedSocket : public WinsockLibrary {
protected:
    void SetUp() override
    {
        WinsockLibrary::SetUp();
        if (HasFatalFailure())
            return;
        // The peer is built only once the base SetUp has succeeded, after the library has started.
        peer.emplace(api);
        socket = connectTo(peer->port());
        ASSERT_TRUE(peer->accept());
        // The two notifications taken here are FD_CONNECT and FD_WRITE; clear drops them so each
        // test sees only its own.
        ASSERT_TRUE(window.waitFor(notifyMessage, 2));
        window.clear();
    }

    // Destroyed before the base's api and window, as members of a derived class always are.
    std::optional<LoopbackPeer> peer;
    SOCKET socket = INVALID_SOCKET;
};

TEST_F(WinsockLibrary, ConnectNotifiesConnectThenWriteOnce)
{
    LoopbackPeer peer(api);
    const SOCKET socket = connectTo(peer.port());

    ASSERT_TRUE(window.waitFor(notifyMessage, 2));
    // The extra 50 ms would catch a late notification, so the equality proves FD_WRITE came only
    // once.
    runEventLoopFor(50);
    EXPECT_EQ(notifications(), (Events{{FD_CONNECT, 0}, {FD_WRITE, 0}}));
    // wParam of a notification is the socket it concerns.
    EXPECT_EQ(window.received(notifyMessage)[0].wParam, socket);
    WS(api, closesocket)(socket);
}

TEST_F(WinsockLibrary, RefusedConnectCarriesItsErrorInTheNotification)
{
    std::uint16_t closedPort = 0;
    {
        // The peer listens on a free port and stops at the end of this scope, leaving a port that
        // nothing listens on.
        LoopbackPeer listenerThatGoesAway(api);
        closedPort = listenerThatGoesAway.port();
    }
    const SOCKET socket = connectTo(closedPort);

    ASSERT_TRUE(window.waitFor(notifyMessage));
    runEventLoopFor(50);
    EXPECT_EQ(notifications(), (Events{{FD_CONNECT, WSAECONNREFUSED}}));
    WS(api, closesocket)(socket);
}

TEST_F(ConnectedSocket, ReadIsNotifiedOncePerReceiveWhileDataRemain)
{
    ASSERT_TRUE(peer->send("abcdef"));
    ASSERT_TRUE(window.waitFor(notifyMessage));
    ASSERT_TRUE(peer->send("ghi"));
    runEventLoopFor(100);
    // The second send came before any recv, so it must not bring a second FD_READ: a recv is what
    // enables the next one.
    EXPECT_EQ(notifications(), (Events{{FD_READ, 0}})) << "no second FD_READ before a recv";

    char buffer[4];
    // The recv takes 4 of the 9 bytes. Five remain, so this recv brings a second FD_READ, and
    // waitFor counts both since the clear.
    ASSERT_EQ(WS(api, recv)(socket, buffer, sizeof buffer, 0), 4);
    ASSERT_TRUE(window.waitFor(notifyMessage, 2));
    char rest[64];
    ASSERT_EQ(WS(api, recv)(socket, rest, sizeof rest, 0), 5);
    runEventLoopFor(100);
    // The recv of all 5 bytes leaves nothing, so no third FD_READ comes even though a recv was
    // made.
    EXPECT_EQ(notifications(), (Events{{FD_READ, 0}, {FD_READ, 0}})) << "nothing left, so no third";

    // Nothing to read: the would-block result, and no notification.
    EXPECT_EQ(WS(api, recv)(socket, rest, sizeof rest, 0), SOCKET_ERROR);
    // Nothing left to read: the socket is non-blocking, so recv fails with would-block and posts
    // no notification.
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEWOULDBLOCK);
    WS(api, closesocket)(socket);
}

TEST_F(ConnectedSocket, OrderlyCloseIsNotifiedAfterTheDataWithErrorZero)
{
    ASSERT_TRUE(peer->send("bye"));
    peer->close();
    ASSERT_TRUE(window.waitFor(notifyMessage));
    runEventLoopFor(50);
    // The peer closed right after sending, but FD_CLOSE is held back while "bye" is unread.
    EXPECT_EQ(notifications(), (Events{{FD_READ, 0}})) << "FD_CLOSE waits until the data are read";

    char buffer[16];
    EXPECT_EQ(WS(api, recv)(socket, buffer, sizeof buffer, 0), 3);
    // Reading the 3 bytes lets the held FD_CLOSE come as the second notification, with error 0 for
    // an orderly close.
    ASSERT_TRUE(window.waitFor(notifyMessage, 2));
    EXPECT_EQ(WS(api, recv)(socket, buffer, sizeof buffer, 0), 0) << "a closed connection reads 0";
    runEventLoopFor(50);
    EXPECT_EQ(notifications(), (Events{{FD_READ, 0}, {FD_CLOSE, 0}}));
    WS(api, closesocket)(socket);
}

TEST_F(ConnectedSocket, ResetIsNotifiedAsCloseWithConnectionReset)
{
    // After a reset, FD_CLOSE carries WSAECONNRESET in its error word, and recv then fails with
    // the same error.
    peer->reset();
    ASSERT_TRUE(window.waitFor(notifyMessage));
    EXPECT_EQ(notifications(), (Events{{FD_CLOSE, WSAECONNRESET}}));
    char buffer[16];
    EXPECT_EQ(WS(api, recv)(socket, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAECONNRESET);
    WS(api, closesocket)(socket);
}

TEST_F(ConnectedSocket, WriteIsNotifiedAgainOnlyAfterASendWouldBlock)
{
    const std::string block(64 * 1024, 'x');
    std::size_t sent = 0;
    // The loop sends 64 KiB blocks until a send fails or 64 MiB are sent, adding only positive
    // results to sent. If the cap were reached without blocking, the next ASSERT would fail.
    for (int result = 0; result != SOCKET_ERROR && sent < 64 * 1024 * 1024; sent += result > 0 ? result : 0)
        result = WS(api, send)(socket, block.data(), static_cast<int>(block.size()), 0);
    ASSERT_EQ(WS(api, WSAGetLastError)(), WSAEWOULDBLOCK);
    runEventLoopFor(50);
    // No FD_WRITE comes while the library can take no more.
    EXPECT_TRUE(notifications().empty());

    // The peer drains every byte sent. That frees room, and since a send was refused with
    // would-block, exactly one FD_WRITE follows.
    EXPECT_EQ(peer->receive(sent).size(), sent);
    ASSERT_TRUE(window.waitFor(notifyMessage));
    EXPECT_EQ(notifications(), (Events{{FD_WRITE, 0}}));
    WS(api, closesocket)(socket);
}

TEST_F(ConnectedSocket, NotificationsOfAClosedSocketStop)
{
    // After the close, data from the peer bring no notification. The handle is no longer a socket,
    // so a second close fails with WSAENOTSOCK.
    EXPECT_EQ(WS(api, closesocket)(socket), 0);
    ASSERT_TRUE(peer->send("late"));
    runEventLoopFor(100);
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(WS(api, closesocket)(socket), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAENOTSOCK);
}

TEST_F(WinsockLibrary, AcceptedSocketsShareTheListenersNotifications)
{
    const SOCKET listener = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    ASSERT_EQ(WS(api, bind)(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(WS(api, listen)(listener, 1), 0);
    // The listener watches FD_ACCEPT and FD_READ. The accepted socket takes over the same window,
    // message and events, so data sent by the client notify the accepted socket.
    ASSERT_EQ(WS(api, WSAAsyncSelect)(listener, window.handle(), notifyMessage, FD_ACCEPT | FD_READ), 0);
    int length = sizeof address;
    // The listener was bound to port 0; getsockname gives the port actually chosen.
    WS(api, getsockname)(listener, reinterpret_cast<sockaddr *>(&address), &length);

    // Events 0: the client itself is not watched, so every notification comes from the listener or
    // the accepted socket.
    const SOCKET client = connectTo(WS(api, ntohs)(address.sin_port), 0);
    ASSERT_TRUE(window.waitFor(notifyMessage));
    EXPECT_EQ(notifications(), (Events{{FD_ACCEPT, 0}}));
    const SOCKET accepted = WS(api, accept)(listener, nullptr, nullptr);
    ASSERT_NE(accepted, INVALID_SOCKET);

    ASSERT_EQ(WS(api, send)(client, "x", 1, 0), 1);
    ASSERT_TRUE(window.waitFor(notifyMessage, 2));
    // Index 1 is the first notification after FD_ACCEPT, and its wParam must be the accepted
    // socket, not the listener.
    EXPECT_EQ(window.received(notifyMessage)[1].wParam, accepted);
    EXPECT_EQ(notifications()[1], (std::pair<WORD, WORD>{FD_READ, 0}));
    for (SOCKET socket : {client, accepted, listener})
        WS(api, closesocket)(socket);
}

TEST_F(WinsockLibrary, CallsBeforeStartupOrAfterTheLastCleanupFail)
{
    const SOCKET socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(socket, INVALID_SOCKET);
    // With one startup in force, this cleanup is the last. Calls then fail with WSANOTINITIALISED,
    // and a further cleanup fails.
    ASSERT_EQ(WS(api, WSACleanup)(), 0);
    EXPECT_EQ(WS(api, socket)(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSANOTINITIALISED);
    EXPECT_EQ(WS(api, WSACleanup)(), SOCKET_ERROR);

    ASSERT_TRUE(api.start());
    // Sockets open at the last cleanup do not come back after a new startup.
    EXPECT_EQ(WS(api, closesocket)(socket), SOCKET_ERROR) << "the last cleanup closed it";
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAENOTSOCK);
}

TEST_F(WinsockLibrary, BlockingOperationsReportTheirErrors)
{
    const SOCKET socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
    char buffer[8];
    EXPECT_EQ(WS(api, recv)(socket, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAENOTCONN);
    // A family other than AF_INET is refused with WSAEAFNOSUPPORT.
    EXPECT_EQ(WS(api, socket)(23, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEAFNOSUPPORT);
    const sockaddr_in anywhere = loopback(0);
    // loopback(0) has port 0, which cannot be connected to, giving WSAEADDRNOTAVAIL.
    EXPECT_EQ(WS(api, connect)(socket, reinterpret_cast<const sockaddr *>(&anywhere), sizeof anywhere), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEADDRNOTAVAIL);
    // An event mask with a bit the library does not accept is refused with WSAEINVAL.
    EXPECT_EQ(WS(api, WSAAsyncSelect)(socket, window.handle(), notifyMessage, 0x100), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEINVAL);
    char name[2];
    // A 2-byte buffer cannot hold the host name, so gethostname fails with WSAEFAULT.
    EXPECT_EQ(WS(api, gethostname)(name, sizeof name), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEFAULT);
    WS(api, closesocket)(socket);
}

TEST_F(WinsockLibrary, DatagramsTravelWithTheirSendersAddress)
{
    const SOCKET receiver = WS(api, socket)(AF_INET, SOCK_DGRAM, 0);
    const SOCKET sender = WS(api, socket)(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopback(0);
    ASSERT_EQ(WS(api, bind)(receiver, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    int length = sizeof address;
    ASSERT_EQ(WS(api, getsockname)(receiver, reinterpret_cast<sockaddr *>(&address), &length), 0);

    ASSERT_EQ(WS(api, sendto)(sender, "ping", 4, 0, reinterpret_cast<sockaddr *>(&address), sizeof address), 4);
    winsock::u_long available = 0;
    // The datagram arrives asynchronously, so the loop pumps events and polls FIONREAD until all 4
    // bytes are waiting.
    ASSERT_TRUE(
        runEventLoopUntil([&] { return WS(api, ioctlsocket)(receiver, FIONREAD, &available) == 0 && available == 4; }));
    char buffer[16];
    sockaddr_in from{};
    int fromLength = sizeof from;
    ASSERT_EQ(WS(api, recvfrom)(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLength),
              4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_EQ(from.sin_family, AF_INET);
    EXPECT_EQ(from.sin_addr.s_addr, WS(api, inet_addr)("127.0.0.1"));
    for (SOCKET socket : {sender, receiver})
        WS(api, closesocket)(socket);
}

TEST_F(WinsockLibrary, OptionsModesAndShutdownUseTheStandardsNumbers)
{
    LoopbackPeer peer(api);
    const SOCKET socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
    const BOOL on = TRUE;
    // SO_REUSEADDR takes a BOOL here; reading it back only needs to give a nonzero value.
    ASSERT_EQ(WS(api, setsockopt)(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&on), sizeof on), 0);
    int value = 0;
    int length = sizeof value;
    ASSERT_EQ(WS(api, getsockopt)(socket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<char *>(&value), &length), 0);
    EXPECT_NE(value, 0);
    ASSERT_EQ(WS(api, getsockopt)(socket, SOL_SOCKET, SO_TYPE, reinterpret_cast<char *>(&value), &length), 0);
    EXPECT_EQ(value, SOCK_STREAM);
    // An option number the library does not know fails with WSAENOPROTOOPT.
    EXPECT_EQ(WS(api, getsockopt)(socket, SOL_SOCKET, 0x7777, reinterpret_cast<char *>(&value), &length), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAENOPROTOOPT);

    // Non-blocking by request: a connect in progress would block.
    winsock::u_long nonBlocking = 1;
    // FIONBIO with 1 makes the socket non-blocking without WSAAsyncSelect.
    ASSERT_EQ(WS(api, ioctlsocket)(socket, FIONBIO, &nonBlocking), 0);
    const sockaddr_in address = loopback(peer.port());
    if (WS(api, connect)(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEWOULDBLOCK);
    }
    ASSERT_TRUE(peer.accept());

    // SD_SEND ends only the sending side. The peer reads the end of the stream as an empty string,
    // and a later send fails with WSAESHUTDOWN.
    ASSERT_EQ(WS(api, shutdown)(socket, SD_SEND), 0);
    EXPECT_EQ(peer.receive(1), "") << "the peer reads the end of the stream";
    EXPECT_EQ(WS(api, send)(socket, "x", 1, 0), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAESHUTDOWN);
    WS(api, closesocket)(socket);
}

TEST_F(WinsockLibrary, SelectReportsAFailedConnectAsAnExceptionAndAGoodOneAsWritable)
{
    std::uint16_t closedPort = 0;
    {
        LoopbackPeer listenerThatGoesAway(api);
        closedPort = listenerThatGoesAway.port();
    }
    LoopbackPeer peer(api);
    winsock::u_long nonBlocking = 1;
    SOCKET sockets[2];
    for (int i = 0; i < 2; ++i) {
        sockets[i] = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
        WS(api, ioctlsocket)(sockets[i], FIONBIO, &nonBlocking);
        const sockaddr_in address = loopback(i == 0 ? closedPort : peer.port());
        // Socket 0 goes to the closed port and socket 1 to the peer. The results are ignored, as a
        // non-blocking connect normally reports would-block.
        WS(api, connect)(sockets[i], reinterpret_cast<const sockaddr *>(&address), sizeof address);
    }
    // Both connects end at once on loopback; select again should one still be under way.
    winsock::fd_set writable;
    winsock::fd_set failed;
    const winsock::timeval tenthOfASecond{0, 100000};
    int ready = 0;
    for (int attempt = 0; attempt < 50 && ready < 2; ++attempt) {
        // select rewrites each set to hold only the ready sockets, so both sets are refilled
        // before every attempt: at most 50 tries of 100 ms each.
        writable = {2, {sockets[0], sockets[1]}};
        failed = {2, {sockets[0], sockets[1]}};
        // Windows Sockets ignores select's first argument, so 0 serves.
        ready = WS(api, select)(0, nullptr, &writable, &failed, &tenthOfASecond);
    }
    // Two ready sockets, one in each set: the refused connect shows as an exception and the good
    // one as writable.
    ASSERT_EQ(ready, 2);
    ASSERT_EQ(writable.fd_count, 1u);
    EXPECT_EQ(writable.fd_array[0], sockets[1]);
    ASSERT_EQ(failed.fd_count, 1u);
    EXPECT_EQ(failed.fd_array[0], sockets[0]);
    int error = 0;
    int length = sizeof error;
    // SO_ERROR gives the cause behind the exception, here the refusal.
    WS(api, getsockopt)(sockets[0], SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &length);
    EXPECT_EQ(error, WSAECONNREFUSED);
    for (SOCKET socket : sockets)
        WS(api, closesocket)(socket);
}

TEST_F(WinsockLibrary, StartupReportsVersionOneOneAndRefusesOlderOnes)
{
    WSADATA data{};
    // The low byte of the version word is the major version. A request for 1.0 is refused; a
    // request for 2.2 gets 1.1 as both the version and the highest version.
    EXPECT_EQ(WS(api, WSAStartup)(0x0001, &data), WSAVERNOTSUPPORTED);
    ASSERT_EQ(WS(api, WSAStartup)(0x0202, &data), 0) << "a newer request gets 1.1";
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0101);
    EXPECT_GT(std::strlen(data.szDescription), 0u);
    EXPECT_STREQ(data.szSystemStatus, "Running");
    // iMaxSockets is unsigned. The cast to short turns 0, or any value of 32768 or more, into a
    // value that fails the check.
    EXPECT_GT(static_cast<short>(data.iMaxSockets), 0);
    WS(api, WSACleanup)();
}

struct AddressCase {
    const char *name;
    const char *text;
    winsock::u_long expected; // host byte order
};

class InetAddr : public testing::TestWithParam<AddressCase> {};

TEST_P(InetAddr, ParsesTheStandardsForms)
{
    WinsockApi api;
    ASSERT_TRUE(api.loaded());
    // ntohl turns the network-order result into host order for the comparison; INADDR_NONE is all
    // ones, the same in both orders.
    EXPECT_EQ(WS(api, ntohl)(WS(api, inet_addr)(GetParam().text)), GetParam().expected);
}

// Worked rows: in three parts the last part fills the low 16 bits, so 10.1.258 gives 0x0a010102,
// as 258 is 0x0102. In two parts the second fills 24 bits, so 0x7f.1 gives 0x7f000001. In octal,
// 0177 is 127. A part of 256 overflows its byte.
INSTANTIATE_TEST_SUITE_P(
    Forms, InetAddr,
    testing::Values(AddressCase{"dotted", "127.0.0.1", 0x7f000001}, AddressCase{"three_parts", "10.1.258", 0x0a010102},
                    AddressCase{"one_part", "2130706433", 0x7f000001}, AddressCase{"hexadecimal", "0x7f.1", 0x7f000001},
                    AddressCase{"octal", "0177.0.0.01", 0x7f000001},
                    AddressCase{"part_too_big", "1.2.3.256", INADDR_NONE},
                    AddressCase{"trailing_text", "1.2.3.4 junk", INADDR_NONE},
                    AddressCase{"name", "localhost", INADDR_NONE}, AddressCase{"empty", "", INADDR_NONE}),
    RowName());

TEST(InetNtoa, FormatsDottedDecimal)
{
    WinsockApi api;
    // 0xc0a80a01 is the bytes c0, a8, 0a and 01 in turn, printed as 192.168.10.1.
    in_addr address{WS(api, htonl)(0xc0a80a01)};
    EXPECT_STREQ(WS(api, inet_ntoa)(address), "192.168.10.1");
}

// The host entry in a lookup answer, read as the standard lays it out.
struct HostEntry {
    std::string name;
    std::vector<winsock::u_long> addresses;
    std::vector<std::string> aliases;
    // False once any pointer lies outside the part of the buffer the answer reported.
    bool pointersInside = true;
};

// Reads the hostent copied from the start of the buffer. Every pointer in it must lie in [buffer,
// buffer + size), where size is the length the answer gave. If the name or either list pointer is
// outside, nothing further is read. Each list ends at a null pointer, and each address is read as
// 4 bytes in network order.
HostEntry readHostEntry(const char *buffer, std::size_t size)
{
    HostEntry result;
    hostent entry;
    std::memcpy(&entry, buffer, sizeof entry);
    const auto inside = [&](const void *pointer) { return pointer >= buffer && pointer < buffer + size; };
    result.pointersInside = inside(entry.h_name) && inside(entry.h_addr_list) && inside(entry.h_aliases);
    if (!result.pointersInside)
        return result;
    result.name = entry.h_name;
    for (char **item = entry.h_addr_list; *item; ++item) {
        // pointersInside stays true only if every address pointer lies inside as well.
        result.pointersInside = result.pointersInside && inside(*item);
        winsock::u_long address;
        std::memcpy(&address, *item, sizeof address);
        result.addresses.push_back(address);
    }
    for (char **item = entry.h_aliases; *item; ++item) {
        result.pointersInside = result.pointersInside && inside(*item);
        result.aliases.emplace_back(*item);
    }
    return result;
}

// The host entry that a blocking lookup returns, which lives in the library.
HostEntry readHostEntry(const hostent &entry)
{
    // No bounds are checked here: this entry lives in the library's own memory, not in a caller's
    // buffer.
    HostEntry result;
    result.name = entry.h_name;
    for (char **item = entry.h_addr_list; *item; ++item) {
        winsock::u_long address;
        std::memcpy(&address, *item, sizeof address);
        result.addresses.push_back(address);
    }
    for (char **item = entry.h_aliases; *item; ++item)
        result.aliases.emplace_back(*item);
    return result;
}

TEST_F(WinsockLibrary, HostLookupFillsTheBufferAndAnswersWithAMessage)
{
    // Aligned for hostent, as the answer puts a hostent with its pointers at the buffer's start.
    alignas(hostent) char buffer[MAXGETHOSTSTRUCT];
    const HANDLE request = WS(api, WSAAsyncGetHostByName)(window.handle(), lookupMessage, "localhost", buffer,
                                                          sizeof buffer);
    ASSERT_NE(request, 0u);

    ASSERT_TRUE(window.waitFor(lookupMessage));
    const WindowMessage answer = window.received(lookupMessage)[0];
    EXPECT_EQ(answer.wParam, request);
    // The error is the high word of lParam and the answer's length the low word.
    EXPECT_EQ(WSAGETASYNCERROR(answer.lParam), 0);
    const HostEntry entry = readHostEntry(buffer, WSAGETASYNCBUFLEN(answer.lParam));
    ASSERT_TRUE(entry.pointersInside);
    EXPECT_EQ(entry.name, "localhost");
    ASSERT_FALSE(entry.addresses.empty());
    EXPECT_EQ(entry.addresses[0], WS(api, inet_addr)("127.0.0.1"));
    // A request that has already answered cannot be cancelled: WSAEALREADY.
    EXPECT_EQ(WS(api, WSACancelAsyncRequest)(request), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEALREADY);
}

TEST_F(WinsockLibrary, HostLookupIntoATooSmallBufferTellsTheSizeNeeded)
{
    char buffer[16];
    // Filled with 0x5a, so any write into the buffer would show.
    std::memset(buffer, 0x5a, sizeof buffer);
    ASSERT_NE(WS(api, WSAAsyncGetHostByName)(window.handle(), lookupMessage, "localhost", buffer, sizeof buffer), 0u);

    ASSERT_TRUE(window.waitFor(lookupMessage));
    const LPARAM answer = window.received(lookupMessage)[0].lParam;
    EXPECT_EQ(WSAGETASYNCERROR(answer), WSAENOBUFS);
    // With WSAENOBUFS, the length word gives the size needed, more than the 16 bytes offered.
    EXPECT_GT(WSAGETASYNCBUFLEN(answer), sizeof buffer);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 0x5a)) << "the buffer stays untouched";
}

// Checks an entry cut from crowdedHost(name): the name, then addresses and aliases each the
// first of the whole lists, aliases only when every address is there, and something left out.
void expectFirstOfTheCrowd(const HostEntry &entry, const std::string &name)
{
    // crowdedHost is the same function the crowded test build answers with, so the whole lists are
    // known here.
    const HostRecord whole = crowdedHost(name);
    EXPECT_EQ(entry.name, name);
    ASSERT_FALSE(entry.addresses.empty());
    ASSERT_LE(entry.addresses.size(), whole.addresses.size());
    for (std::size_t i = 0; i < entry.addresses.size(); ++i) {
        winsock::u_long expected;
        std::memcpy(&expected, whole.addresses[i].data(), sizeof expected);
        EXPECT_EQ(entry.addresses[i], expected) << "address " << i;
    }
    ASSERT_LE(entry.aliases.size(), whole.aliases.size());
    EXPECT_TRUE(std::equal(entry.aliases.begin(), entry.aliases.end(), whole.aliases.begin()));
    // Addresses are kept whole before any alias: 1,000 addresses do not fit, so crowded.example
    // gets none of its aliases, while aliases.example keeps all 4 addresses and only part of its
    // 400 aliases.
    if (!entry.aliases.empty()) {
        EXPECT_EQ(entry.addresses.size(), whole.addresses.size()) << "aliases are left out before addresses";
    }
    // Something must be left out; otherwise the crowd would not test cutting at all.
    EXPECT_LT(entry.addresses.size() + entry.aliases.size(), whole.addresses.size() + whole.aliases.size());
}

struct CrowdCase {
    const char *name;
    const char *host;
};

class CrowdedHostLookup : public testing::TestWithParam<CrowdCase> {
protected:
    void SetUp() override { ASSERT_TRUE(api.start()); }

    // Loads the crowded test build instead of the default library.
    WinsockApi api{CROWDED_WSOCK32};
    MessageRecorder window;
};

// A host with more than a MAXGETHOSTSTRUCT buffer holds (once WSAENOBUFS, which the mail
// component reports as "General Winsock Error") answers with as much of its entry as fits,
// its first address always.
TEST_P(CrowdedHostLookup, AnswersWithTheFirstOfTheEntryThatFitTheBuffer)
{
    alignas(hostent) char buffer[MAXGETHOSTSTRUCT];
    ASSERT_NE(WS(api, WSAAsyncGetHostByName)(window.handle(), lookupMessage, GetParam().host, buffer, sizeof buffer),
              0u);
    ASSERT_TRUE(window.waitFor(lookupMessage));
    const LPARAM answer = window.received(lookupMessage)[0].lParam;
    ASSERT_EQ(WSAGETASYNCERROR(answer), 0);
    const std::size_t length = WSAGETASYNCBUFLEN(answer);
    EXPECT_LE(length, sizeof buffer);
    // At most 31 bytes of the buffer are left unused, so the entry is cut no earlier than it must
    // be.
    EXPECT_GT(length + 32, sizeof buffer) << "no more is left out than must be";
    const HostEntry entry = readHostEntry(buffer, length);
    ASSERT_TRUE(entry.pointersInside);
    expectFirstOfTheCrowd(entry, GetParam().host);
}

TEST_P(CrowdedHostLookup, BlockingLookupAnswersWithTheFirstOfTheEntryThatFit)
{
    const hostent *host = WS(api, gethostbyname)(GetParam().host);
    ASSERT_NE(host, nullptr) << WS(api, WSAGetLastError)();
    const HostEntry entry = readHostEntry(*host);
    expectFirstOfTheCrowd(entry, GetParam().host);
    // The entry gethostbyname returns lives in the library, with more room than a MAXGETHOSTSTRUCT
    // buffer, so more than 100 items of the crowd are expected.
    EXPECT_GT(entry.addresses.size() + entry.aliases.size(), 100u) << "its room is larger than a lookup buffer";
}

// crowded.example has 1,000 addresses and 50 aliases; aliases.example has 4 addresses and 400
// aliases.
INSTANTIATE_TEST_SUITE_P(Rows, CrowdedHostLookup,
                         testing::Values(CrowdCase{"many_addresses", "crowded.example"},
                                         CrowdCase{"many_aliases", "aliases.example"}),
                         RowName());

TEST(HostLookup, AnUnknownNameAnswersHostNotFound)
{
    WinsockApi api(UNRESOLVABLE_WSOCK32);
    ASSERT_TRUE(api.start());
    MessageRecorder window;
    char buffer[MAXGETHOSTSTRUCT];
    ASSERT_NE(WS(api, WSAAsyncGetHostByName)(window.handle(), lookupMessage, "no.such.host", buffer, sizeof buffer),
              0u);
    ASSERT_TRUE(window.waitFor(lookupMessage));
    // The unresolvable build's WSAHOST_NOT_FOUND reaches the window in the error word of the
    // answer.
    EXPECT_EQ(WSAGETASYNCERROR(window.received(lookupMessage)[0].lParam), WSAHOST_NOT_FOUND);
}

TEST(HostLookup, ACancelledLookupNeverAnswers)
{
    WinsockApi api(UNANSWERING_WSOCK32);
    ASSERT_TRUE(api.start());
    MessageRecorder window;
    char buffer[MAXGETHOSTSTRUCT] = {};
    const HANDLE request = WS(api, WSAAsyncGetHostByName)(window.handle(), lookupMessage, "slow.example", buffer,
                                                          sizeof buffer);
    ASSERT_NE(request, 0u);

    // The unanswering build never returns, so the request is still running. Cancelling it
    // succeeds, and no answer arrives afterwards.
    EXPECT_EQ(WS(api, WSACancelAsyncRequest)(request), 0);
    runEventLoopFor(200);
    EXPECT_TRUE(window.received().empty());
    // A handle 1000 past the request names no request, so the cancel fails with WSAEINVAL.
    EXPECT_EQ(WS(api, WSACancelAsyncRequest)(request + 1000), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEINVAL);
}

TEST(HostLookup, CleanupAndUnloadingDoNotWaitForALookupThatNeverEnds)
{
    // A dead name server holds its worker for ever; the last cleanup, and unloading the library
    // at the end of the test, must not join it (if they did, this test would hang).
    WinsockApi api(UNANSWERING_WSOCK32);
    ASSERT_TRUE(api.start());
    MessageRecorder window;
    char buffer[MAXGETHOSTSTRUCT] = {};
    ASSERT_NE(WS(api, WSAAsyncGetHostByName)(window.handle(), lookupMessage, "dead.example", buffer, sizeof buffer),
              0u);

    // This cleanup returns 0 while the lookup is still running, and the lookup's answer never
    // reaches the window.
    EXPECT_EQ(WS(api, WSACleanup)(), 0);
    runEventLoopFor(100);
    EXPECT_TRUE(window.received().empty());
}

TEST_F(WinsockLibrary, ALookupCancelledAfterItsAnswerWasQueuedStillNeverArrives)
{
    alignas(hostent) char buffer[MAXGETHOSTSTRUCT];
    // Zeroed, so a hostent written into the first bytes would show in the final check.
    std::memset(buffer, 0, sizeof buffer);
    const HANDLE request = WS(api, WSAAsyncGetHostByName)(window.handle(), lookupMessage, "localhost", buffer,
                                                          sizeof buffer);
    ASSERT_NE(request, 0u);
    // Let the worker finish and queue its answer without handling the queue.
    for (int i = 0; i < 100; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // The answer is already waiting, yet the cancel succeeds. The queued message is dropped and
    // the buffer is left as it was.
    EXPECT_EQ(WS(api, WSACancelAsyncRequest)(request), 0);
    runEventLoopFor(100);
    EXPECT_TRUE(window.received().empty());
    EXPECT_EQ(std::string(buffer, 16), std::string(16, '\0')) << "nothing was written";
}

} // namespace

namespace {

TEST_F(WinsockLibrary, BlockingLookupsReturnEntriesFromTheSystemsDatabases)
{
    const hostent *host = WS(api, gethostbyname)("localhost");
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "localhost");
    EXPECT_EQ(host->h_addrtype, AF_INET);
    EXPECT_EQ(host->h_length, 4);
    winsock::u_long address;
    std::memcpy(&address, host->h_addr_list[0], sizeof address);
    EXPECT_EQ(address, WS(api, inet_addr)("127.0.0.1"));

    host = WS(api, gethostbyaddr)(reinterpret_cast<const char *>(&address), 4, AF_INET);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->h_name, "localhost");

    const servent *service = WS(api, getservbyname)("smtp", "tcp");
    ASSERT_NE(service, nullptr);
    // s_port is stored in network order in a short, so it is cast and turned with ntohs to compare
    // with 25.
    EXPECT_EQ(WS(api, ntohs)(static_cast<u_short>(service->s_port)), 25);
    EXPECT_STREQ(service->s_proto, "tcp");
    ASSERT_NE(service->s_aliases[0], nullptr);
    EXPECT_STREQ(service->s_aliases[0], "mail");

    // Protocol number 6 must be tcp.
    const protoent *protocol = WS(api, getprotobynumber)(6);
    ASSERT_NE(protocol, nullptr);
    EXPECT_STREQ(protocol->p_name, "tcp");

    // An unknown service fails with WSANO_DATA.
    EXPECT_EQ(WS(api, getservbyname)("no-such-service", "tcp"), nullptr);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSANO_DATA);
    // A length of 3, short of the 4 an AF_INET address needs, fails with WSAEFAULT.
    EXPECT_EQ(WS(api, gethostbyaddr)("\x7f\0\0\x01", 3, AF_INET), nullptr);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEFAULT);
}

TEST_F(WinsockLibrary, AsynchronousServiceLookupAnswersLikeTheHostLookup)
{
    alignas(servent) char buffer[MAXGETHOSTSTRUCT];
    const HANDLE request = WS(api, WSAAsyncGetServByName)(window.handle(), lookupMessage, "smtp", "tcp", buffer,
                                                          sizeof buffer);
    ASSERT_NE(request, 0u);
    ASSERT_TRUE(window.waitFor(lookupMessage));
    EXPECT_EQ(WSAGETASYNCERROR(window.received(lookupMessage)[0].lParam), 0);
    servent entry;
    std::memcpy(&entry, buffer, sizeof entry);
    // The service name pointer must lie inside the caller's buffer, as with host answers.
    EXPECT_GE(entry.s_name, buffer);
    EXPECT_LT(entry.s_name, buffer + sizeof buffer);
    EXPECT_STREQ(entry.s_name, "smtp");
    EXPECT_EQ(WS(api, ntohs)(static_cast<u_short>(entry.s_port)), 25);
}

// A blocking hook that ends the blocking call on its third run.
struct HookState {
    // Library calls the hook itself makes. They are filled in before the hook is installed,
    // because the hook calls through them.
    fn::WSAIsBlocking isBlocking = nullptr;
    fn::WSACancelBlockingCall cancel = nullptr;
    int runs = 0;
    // Stays true only if WSAIsBlocking reported true on every run.
    bool sawBlocking = true;
};
// Global, because the hook is a plain function pointer with no context of its own.
HookState hook;

// Counts each run and cancels the blocking call on the third run.
BOOL cancelOnThirdRun()
{
    ++hook.runs;
    hook.sawBlocking = hook.sawBlocking && hook.isBlocking();
    if (hook.runs == 3)
        hook.cancel();
    return FALSE;
}

TEST_F(WinsockLibrary, ABlockingCallRunsTheHookWhichMayCancelIt)
{
    LoopbackPeer peer(api);
    const SOCKET socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(peer.port());
    // Without WSAAsyncSelect or FIONBIO the socket blocks, so connect returns 0 only once it has
    // connected.
    ASSERT_EQ(WS(api, connect)(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0)
        << "a blocking socket connects before it returns";
    ASSERT_TRUE(peer.accept());

    // Sets the two library calls and zeroes runs; sawBlocking starts true.
    hook = {WS(api, WSAIsBlocking), WS(api, WSACancelBlockingCall)};
    WS(api, WSASetBlockingHook)(cancelOnThirdRun);
    char buffer[8];
    // Nothing to read, so recv blocks and runs the hook. The third run cancels it, and recv fails
    // with WSAEINTR.
    EXPECT_EQ(WS(api, recv)(socket, buffer, sizeof buffer, 0), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEINTR);
    EXPECT_EQ(hook.runs, 3);
    EXPECT_TRUE(hook.sawBlocking);
    EXPECT_FALSE(WS(api, WSAIsBlocking)());
    EXPECT_EQ(WS(api, WSACancelBlockingCall)(), SOCKET_ERROR) << "no blocking call to cancel";
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEINVAL);

    // Data that are there end the wait without the hook.
    WS(api, WSAUnhookBlockingHook)();
    // The hook is removed, and the data arrive before recv, so recv returns 4 without waiting.
    ASSERT_TRUE(peer.send("data"));
    EXPECT_EQ(WS(api, recv)(socket, buffer, sizeof buffer, 0), 4);
    WS(api, closesocket)(socket);
}

// Qt's warnings while the object lives: a socket notifier used from the wrong thread is
// reported there (and is then left registered with a thread that no longer knows it).
class QtWarnings {
public:
    // Clears the warnings shared by every instance, then installs a handler that keeps each
    // message above info level. The lambda captures nothing, so it can serve as a plain
    // QtMessageHandler writing into the static list.
    QtWarnings()
    {
        s_warnings.clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                s_warnings.push_back(text.toStdString());
        });
    }
    // Puts back the handler found at construction.
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    QtWarnings(const QtWarnings &) = delete;
    QtWarnings &operator=(const QtWarnings &) = delete;

    static const std::vector<std::string> &warnings() { return s_warnings; }

private:
    static inline std::vector<std::string> s_warnings;
    QtMessageHandler m_previous = nullptr;
};

// Runs call on a thread of its own (a plain thread, without an event loop) and waits for it.
void onAnotherThread(const std::function<void()> &call)
{
    // Joined before returning, so references captured by call stay valid while it runs.
    std::thread(call).join();
}

// Calls from a thread other than the one that owns the notification window: the
// notifications still reach the window, the calls that re-enable them work from there, and
// closing the socket there ends the watching on the window's thread.
class WinsockLibraryThreads : public WinsockLibrary {
protected:
    // Built before SetUp runs and destroyed after the test, so the whole test runs under the
    // handler.
    QtWarnings qtWarnings;
};

TEST_F(WinsockLibraryThreads, ASocketDrivenFromAnotherThreadNotifiesTheWindow)
{
    LoopbackPeer peer(api);
    SOCKET socket = INVALID_SOCKET;
    onAnotherThread([&] {
        socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
        // A failed ASSERT here returns only from the lambda; the test then goes on.
        ASSERT_NE(socket, INVALID_SOCKET);
        ASSERT_EQ(
            WS(api, WSAAsyncSelect)(socket, window.handle(), notifyMessage, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE),
            0);
        const sockaddr_in address = loopback(peer.port());
        // The socket is non-blocking after WSAAsyncSelect, so this connect must report would-block
        // rather than succeed.
        ASSERT_EQ(WS(api, connect)(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address), SOCKET_ERROR);
        EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEWOULDBLOCK);
    });
    ASSERT_TRUE(window.waitFor(notifyMessage, 2));
    ASSERT_TRUE(peer.accept());
    runEventLoopFor(50);
    EXPECT_EQ(notifications(), (Events{{FD_CONNECT, 0}, {FD_WRITE, 0}}));
    EXPECT_EQ(window.received(notifyMessage)[0].wParam, socket);
    window.clear();

    // A recv on the other thread lets the next FD_READ come.
    ASSERT_TRUE(peer.send("abc"));
    ASSERT_TRUE(window.waitFor(notifyMessage));
    // The recv on the other thread takes all 3 bytes and enables the next FD_READ, so sending "de"
    // brings the second one that waitFor counts.
    onAnotherThread([&] {
        char buffer[8];
        EXPECT_EQ(WS(api, recv)(socket, buffer, sizeof buffer, 0), 3);
    });
    ASSERT_TRUE(peer.send("de"));
    ASSERT_TRUE(window.waitFor(notifyMessage, 2));
    EXPECT_EQ(notifications(), (Events{{FD_READ, 0}, {FD_READ, 0}}));
    window.clear();

    // Closed there: the peer sees the close, and nothing more is notified.
    onAnotherThread([&] { EXPECT_EQ(WS(api, closesocket)(socket), 0); });
    // The close on the other thread reaches the peer.
    EXPECT_TRUE(peer.closedByClient());
    runEventLoopFor(100);
    EXPECT_TRUE(notifications().empty());
    // No Qt warnings may appear, as a notifier handled from the wrong thread would be reported
    // there.
    EXPECT_EQ(QtWarnings::warnings(), std::vector<std::string>{});
}

TEST_F(WinsockLibraryThreads, AWindowThatDoesNotExistIsRefused)
{
    const SOCKET socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
    HWND gone = 0;
    {
        // The recorder is destroyed at the end of this scope, so its handle names no window.
        MessageRecorder shortLived;
        gone = shortLived.handle();
    }
    // A window that no longer exists is refused with WSAEINVAL.
    EXPECT_EQ(WS(api, WSAAsyncSelect)(socket, gone, notifyMessage, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEINVAL);
    // Cancelling the notifications needs no window.
    EXPECT_EQ(WS(api, WSAAsyncSelect)(socket, gone, notifyMessage, 0), 0);
    WS(api, closesocket)(socket);
}

} // namespace
