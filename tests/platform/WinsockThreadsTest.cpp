// The sockets library called from a thread other than the one that owns the notification
// window: the notifications still reach the window, the calls that re-enable them work from
// there, and closing the socket there ends the watching on the window's thread.

#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/WinsockApi.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace winsock;

namespace {

constexpr UINT notifyMessage = WM_USER + 1;

// Qt's warnings while the object lives: a socket notifier used from the wrong thread is
// reported there (and is then left registered with a thread that no longer knows it).
class QtWarnings {
public:
    QtWarnings()
    {
        s_warnings.clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type != QtDebugMsg && type != QtInfoMsg)
                s_warnings.push_back(text.toStdString());
        });
    }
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
    std::thread(call).join();
}

class WinsockThreads : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(api.start()); }

    std::vector<std::pair<WORD, WORD>> notifications() const
    {
        std::vector<std::pair<WORD, WORD>> events;
        for (const WindowMessage &message : window.received(notifyMessage))
            events.emplace_back(WSAGETSELECTEVENT(message.lParam), WSAGETSELECTERROR(message.lParam));
        return events;
    }

    using Events = std::vector<std::pair<WORD, WORD>>;

    QtWarnings qtWarnings;
    WinsockApi api;
    MessageRecorder window;
};

TEST_F(WinsockThreads, ASocketDrivenFromAnotherThreadNotifiesTheWindow)
{
    LoopbackPeer peer(api);
    SOCKET socket = INVALID_SOCKET;
    onAnotherThread([&] {
        socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
        ASSERT_NE(socket, INVALID_SOCKET);
        ASSERT_EQ(
            WS(api, WSAAsyncSelect)(socket, window.handle(), notifyMessage, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE),
            0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = WS(api, htons)(peer.port());
        address.sin_addr.s_addr = WS(api, inet_addr)("127.0.0.1");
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
    EXPECT_TRUE(peer.closedByClient());
    runEventLoopFor(100);
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(QtWarnings::warnings(), std::vector<std::string>{});
}

TEST_F(WinsockThreads, AWindowThatDoesNotExistIsRefused)
{
    const SOCKET socket = WS(api, socket)(AF_INET, SOCK_STREAM, 0);
    HWND gone = 0;
    {
        MessageRecorder shortLived;
        gone = shortLived.handle();
    }
    EXPECT_EQ(WS(api, WSAAsyncSelect)(socket, gone, notifyMessage, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WS(api, WSAGetLastError)(), WSAEINVAL);
    // Cancelling the notifications needs no window.
    EXPECT_EQ(WS(api, WSAAsyncSelect)(socket, gone, notifyMessage, 0), 0);
    WS(api, closesocket)(socket);
}

} // namespace
