/*
 * Exercises the TMirtSocket component against real loopback connections and test builds of the
 * sockets library: loading and starting the library, host lookups with their countdown, address
 * texts, connect, send, receive, close, window messages and destruction. The fixture owns the
 * component through a QObject owner and hooks the On* events to a recorder that appends the event
 * name and the LastError seen at that moment, so tests can compare the exact order of events.
 * Tests drive the Qt event loop with runEventLoopUntil or runEventLoopFor, since the component's
 * notifications arrive through it. Connecting follows StartWinsock, CreateSocket, SetAddress,
 * SetPort, Connect, in that order, through connectTo.
 */
#include "mail/TMirtSocket.h"
#include "tests/support/EventLoop.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/WinsockApi.h"

#include <QElapsedTimer>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace winsock;

namespace {

// A socket component owned by a plain owner, with every event recorded in order.
class TMirtSocketTest : public testing::Test {
protected:
    TMirtSocketTest()
    {
        // record makes one callback per event name; each checks that the sender is this component,
        // so an event raised for the wrong object fails the test.
        const auto record = [this](const char *name) {
            return [this, name](QObject *sender) {
                EXPECT_EQ(sender, socket);
                events.emplace_back(name);
                // The error is stored beside the name so a test can read the error an event
                // carried, such as lastErrors.back() after a lookup.
                lastErrors.push_back(socket->LastError());
            };
        };
        socket->OnLookupDone = record("lookup");
        socket->OnConnect = record("connect");
        socket->OnDisconnect = record("disconnect");
        socket->OnTimeout = record("timeout");
        socket->OnRead = record("read");
        socket->OnWrite = record("write");
        socket->OnAccept = record("accept");
    }

    // Succeeds once the named event is anywhere in events, not only last; gives false after
    // timeoutMs of event loop, 5000 by default.
    bool waitForEvent(const std::string &name, int timeoutMs = 5000)
    {
        return runEventLoopUntil([&] { return std::find(events.begin(), events.end(), name) != events.end(); },
                                 timeoutMs);
    }

    // A host name that is one too long for the component: the simplest way to put a known
    // error into LastError without touching the connection.
    void putKnownErrorIntoLastError()
    {
        // By the test that refuses 64 characters, this is refused at once with WSAHOST_NOT_FOUND,
        // starting no lookup and leaving the socket alone.
        socket->LookupHost(std::string(TMirtSocket::MaxHostNameLength + 1, 'h'));
        ASSERT_EQ(socket->LastError(), WSAHOST_NOT_FOUND);
    }

    // Starts with the library module, creates the socket and connects to the port.
    void connectTo(std::uint16_t port)
    {
        ASSERT_TRUE(socket->StartWinsock());
        socket->CreateSocket();
        ASSERT_EQ(socket->LastError(), 0);
        socket->SetAddress("127.0.0.1");
        socket->SetPort(port);
        socket->Connect();
        // The connect is not blocking; its completion arrives later as the connect event.
        ASSERT_EQ(socket->LastError(), 0) << "a connect in progress is no error";
    }

    QObject owner;
    // Created with owner as parent so it goes when the fixture does; tests that delete it
    // themselves set this pointer to null.
    TMirtSocket *socket = new TMirtSocket(&owner);
    std::vector<std::string> events;
    // One entry per recorded event, in step with events.
    std::vector<std::uint16_t> lastErrors;
};

TEST_F(TMirtSocketTest, LoadsTheSocketsLibraryByItsDefaultName)
{
    // An empty name loads the default library; loading alone does not start it.
    EXPECT_TRUE(socket->LoadWinsock(""));
    EXPECT_FALSE(socket->WinsockStarted());
}

TEST_F(TMirtSocketTest, LoadFailsForAMissingLibraryAndForOneThatLacksAnOrdinal)
{
    EXPECT_FALSE(socket->LoadWinsock("NOSUCHLIB.DLL"));
    // INCOMPLETE_MODULE can be loaded but lacks an ordinal the component needs, so the load is
    // refused as a whole.
    EXPECT_FALSE(socket->LoadWinsock(INCOMPLETE_MODULE));
}

TEST_F(TMirtSocketTest, ALibraryNameIsCutToItsFirst255Characters)
{
    // Leading slashes change nothing in a path; what follows character 255 would.
    const std::string module = WSOCK32_MODULE;
    ASSERT_LT(module.size(), 255u);
    // Worked: with a 12-character module this is 243 slashes, the 12 characters and 45 X, 300 in
    // all; the first 255 end exactly at the module name, so the load succeeds only if the X are
    // cut away.
    const std::string name = std::string(255 - module.size(), '/') + module + std::string(45, 'X');
    ASSERT_EQ(name.size(), 300u);
    EXPECT_TRUE(socket->LoadWinsock(name));
}

TEST_F(TMirtSocketTest, StartWinsockTwiceStartsTheLibraryOnce)
{
    ASSERT_TRUE(socket->StartWinsock());
    // The second start reports success without a second start-up, so the one StopWinsock below
    // undoes it.
    EXPECT_TRUE(socket->StartWinsock());
    EXPECT_FALSE(socket->Description().empty());
    EXPECT_EQ(socket->SystemStatus(), "Running");
    EXPECT_GT(socket->MaxSockets(), 0);

    // One WSACleanup ends the one start-up: the library is no longer started for anyone.
    socket->StopWinsock();
    EXPECT_FALSE(socket->WinsockStarted());
    WinsockApi observer;
    // Calling the library's socket function directly shows the start-up count reached zero: it now
    // fails with WSANOTINITIALISED.
    EXPECT_EQ(WS(observer, socket)(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WS(observer, WSAGetLastError)(), WSANOTINITIALISED);
}

TEST_F(TMirtSocketTest, StartFailsWithoutALoadableLibraryAndOperationsReportIt)
{
    ASSERT_FALSE(socket->LoadWinsock("NOSUCHLIB.DLL"));
    // Without a library the operations still run and report failure: WSANOTINITIALISED, zero bytes
    // sent and an empty address text.
    socket->CreateSocket();
    EXPECT_EQ(socket->LastError(), WSANOTINITIALISED);
    EXPECT_EQ(socket->SendBuffer("x", 1), 0);
    EXPECT_EQ(socket->AddressText(), "");
}

TEST_F(TMirtSocketTest, LooksUpLocalhostAndUsesItsAddress)
{
    ASSERT_TRUE(socket->StartWinsock());
    // Five ticks; the run of 1200 ms after the answer checks that no second event follows the
    // lookup.
    socket->setTimeoutArp(5);
    socket->LookupHost("localhost");
    EXPECT_EQ(socket->LastError(), 0);

    ASSERT_TRUE(waitForEvent("lookup"));
    EXPECT_EQ(lastErrors.back(), 0);
    socket->UseLookupAddress();
    EXPECT_EQ(socket->AddressText(), "127.0.0.1");
    runEventLoopFor(1200);
    EXPECT_EQ(events, std::vector<std::string>{"lookup"}) << "the answer stopped the countdown";
}

TEST_F(TMirtSocketTest, AFailedLookupReportsItsErrorAndKeepsTheOldAddress)
{
    // By the later test, this test library knows no name and answers every lookup with
    // WSAHOST_NOT_FOUND.
    ASSERT_TRUE(socket->LoadWinsock(UNRESOLVABLE_WSOCK32));
    ASSERT_TRUE(socket->StartWinsock());
    socket->SetAddress("10.0.0.1");
    socket->LookupHost("no.such.host");
    ASSERT_TRUE(waitForEvent("lookup"));
    EXPECT_EQ(lastErrors.back(), WSAHOST_NOT_FOUND);
    socket->UseLookupAddress();
    EXPECT_EQ(socket->AddressText(), "0.0.0.0") << "the looked-up address is still the initial one";
}

// A name with more addresses than the lookup buffer holds is found all the same, at its first
// address.
TEST_F(TMirtSocketTest, ALookupWithMoreAddressesThanTheBufferHoldsUsesTheFirst)
{
    // This library answers with more addresses than the component's lookup buffer holds, the first
    // being 127.0.0.1.
    ASSERT_TRUE(socket->LoadWinsock(CROWDED_WSOCK32));
    ASSERT_TRUE(socket->StartWinsock());
    socket->LookupHost("crowded.example");
    ASSERT_TRUE(waitForEvent("lookup"));
    EXPECT_EQ(lastErrors.back(), 0);
    socket->UseLookupAddress();
    EXPECT_EQ(socket->AddressText(), "127.0.0.1");
}

TEST_F(TMirtSocketTest, ASecondLookupWhilePendingDoesNothingAndCloseAllowsANewOne)
{
    // This library never answers, so the first lookup stays pending.
    ASSERT_TRUE(socket->LoadWinsock(UNANSWERING_WSOCK32));
    ASSERT_TRUE(socket->StartWinsock());
    socket->LookupHost("first.example");
    ASSERT_EQ(socket->LastError(), 0);

    // A send without a socket fails with WSAENOTSOCK, a known error that shows whether the refused
    // second lookup touches LastError.
    EXPECT_EQ(socket->SendBuffer("x", 1), 0);
    ASSERT_EQ(socket->LastError(), WSAENOTSOCK);
    socket->LookupHost("second.example");
    EXPECT_EQ(socket->LastError(), WSAENOTSOCK) << "not even LastError changes";

    // Close ends the pending lookup, so a new one is accepted; with an unanswering library no
    // event follows within 100 ms.
    socket->Close();
    socket->LookupHost("third.example");
    EXPECT_EQ(socket->LastError(), 0);
    runEventLoopFor(100);
    EXPECT_TRUE(events.empty());
}

TEST_F(TMirtSocketTest, CloseDuringALookupCancelsItsAnswer)
{
    ASSERT_TRUE(socket->StartWinsock());
    socket->LookupHost("localhost");
    // Close cancels the first lookup; the second is then the only one whose answer may arrive, and
    // 200 ms more would catch a late answer from the first.
    socket->Close();
    socket->LookupHost("localhost");

    ASSERT_TRUE(waitForEvent("lookup"));
    runEventLoopFor(200);
    EXPECT_EQ(events, std::vector<std::string>{"lookup"}) << "the cancelled lookup never answers";
}

TEST_F(TMirtSocketTest, LookupTimesOutAfterTheGivenNumberOfTicks)
{
    ASSERT_TRUE(socket->LoadWinsock(UNANSWERING_WSOCK32));
    ASSERT_TRUE(socket->StartWinsock());
    socket->CreateSocket();
    socket->setTimeoutArp(2);
    bool closedBeforeTimeout = false;
    socket->OnTimeout = [&](QObject *) {
        // Notes whether the socket created above was already closed when the time-out is reported.
        closedBeforeTimeout = !socket->socketOpen();
        events.emplace_back("timeout");
    };
    QElapsedTimer clock;
    clock.start();
    socket->LookupHost("never.answers");

    ASSERT_TRUE(waitForEvent("timeout", 6000));
    EXPECT_GE(clock.elapsed(), 1500) << "two ticks of a second each";
    EXPECT_TRUE(closedBeforeTimeout);
    // A new lookup being accepted shows the time-out cancelled the pending one; a pending one
    // would refuse it.
    socket->LookupHost("again.example");
    EXPECT_EQ(socket->LastError(), 0) << "the time-out cancelled the lookup";
    EXPECT_EQ(events, std::vector<std::string>{"timeout"});
}

TEST_F(TMirtSocketTest, AHostNameOver63CharactersIsRefusedWithoutALookup)
{
    ASSERT_TRUE(socket->StartWinsock());
    socket->setTimeoutArp(1);
    // Close cancels this accepted lookup so that the 64-character attempt is judged on its length,
    // not refused as a second pending lookup.
    socket->LookupHost(std::string(63, 'a'));
    EXPECT_EQ(socket->LastError(), 0) << "63 characters fit";
    socket->Close();

    socket->LookupHost(std::string(64, 'a'));
    EXPECT_EQ(socket->LastError(), WSAHOST_NOT_FOUND);
    // With one tick set, 1300 ms would let a started countdown fire; no event shows the refused
    // name started none.
    runEventLoopFor(1300);
    EXPECT_TRUE(events.empty()) << "neither an answer nor a countdown";
}

TEST_F(TMirtSocketTest, AnAddressTextOver31CharactersIsNoAddress)
{
    ASSERT_TRUE(socket->StartWinsock());
    // Leading zeros in a part are read as one zero; this text is 31 characters, and the next has
    // one zero more, 32.
    socket->SetAddress("127.0000000000000000000000000.1");
    EXPECT_EQ(socket->AddressText(), "127.0.0.1") << "31 characters fit";
    socket->SetAddress("127.00000000000000000000000000.1");
    EXPECT_EQ(socket->AddressText(), "255.255.255.255");
}

TEST_F(TMirtSocketTest, CreateSocketTwiceLeavesTheSocketAndLastError)
{
    ASSERT_TRUE(socket->StartWinsock());
    socket->CreateSocket();
    ASSERT_TRUE(socket->socketOpen());
    // With a socket open, a known error shows whether the second CreateSocket does anything: it
    // neither clears LastError nor closes the socket.
    putKnownErrorIntoLastError();
    socket->CreateSocket();
    EXPECT_EQ(socket->LastError(), WSAHOST_NOT_FOUND);
    EXPECT_TRUE(socket->socketOpen());
}

TEST_F(TMirtSocketTest, ConnectsSendsReceivesAndSeesTheServerClose)
{
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi);
    connectTo(peer.port());
    ASSERT_TRUE(waitForEvent("write"));
    // The write event follows the connect, reporting the socket ready to send.
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "write"}));
    EXPECT_EQ(lastErrors[0], 0);
    EXPECT_TRUE(socket->Connected());
    // The connect completes from the listener's queue, before the peer accepts.
    ASSERT_TRUE(peer.accept());

    EXPECT_EQ(socket->SendBuffer("HELO here\r\n", 11), 11);
    EXPECT_EQ(socket->LastError(), 0);
    EXPECT_EQ(peer.receive(11), "HELO here\r\n");

    ASSERT_TRUE(peer.send("250 ok\r\n"));
    ASSERT_TRUE(waitForEvent("read"));
    char buffer[64];
    // ReceiveBuffer gives the number of bytes read, 8 for "250 ok\r\n".
    EXPECT_EQ(socket->ReceiveBuffer(buffer, sizeof buffer), 8);
    EXPECT_EQ(std::string(buffer, 8), "250 ok\r\n");
    EXPECT_EQ(socket->ReceiveBuffer(buffer, sizeof buffer), 0) << "nothing more for now";
    EXPECT_EQ(socket->LastError(), 0) << "would block is no error";

    bool openDuringDisconnect = false;
    // Replaces the recorder to see that the socket is still open while OnDisconnect runs and
    // closed only after it returns.
    socket->OnDisconnect = [&](QObject *) {
        openDuringDisconnect = socket->socketOpen();
        events.emplace_back("disconnect");
    };
    peer.close();
    ASSERT_TRUE(waitForEvent("disconnect"));
    EXPECT_TRUE(openDuringDisconnect);
    EXPECT_FALSE(socket->socketOpen());
    EXPECT_FALSE(socket->Connected());
}

TEST_F(TMirtSocketTest, SendOfNothingAndReceiveOnAClosedConnectionGiveZeroAndKeepLastError)
{
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi);
    connectTo(peer.port());
    ASSERT_TRUE(waitForEvent("connect"));
    ASSERT_TRUE(peer.accept());

    putKnownErrorIntoLastError();
    // A send of zero bytes gives 0 and leaves LastError as it was.
    EXPECT_EQ(socket->SendBuffer("", 0), 0);
    EXPECT_EQ(socket->LastError(), WSAHOST_NOT_FOUND);

    // The peer's close reaches the socket at once on loopback; the event loop does not run, so
    // the component still holds the socket.
    peer.close();
    // The short sleep lets the close arrive; ReceiveBuffer then gives 0 for the ended stream
    // without setting an error or closing the socket itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    char buffer[8];
    EXPECT_EQ(socket->ReceiveBuffer(buffer, sizeof buffer), 0);
    EXPECT_EQ(socket->LastError(), WSAHOST_NOT_FOUND);
    EXPECT_TRUE(socket->socketOpen());
}

TEST_F(TMirtSocketTest, ARefusedConnectSetsConnectedAndReportsTheError)
{
    std::uint16_t closedPort = 0;
    {
        WinsockApi peerApi;
        LoopbackPeer listenerThatGoesAway(peerApi);
        closedPort = listenerThatGoesAway.port();
    }
    connectTo(closedPort);
    ASSERT_TRUE(waitForEvent("connect"));
    EXPECT_EQ(lastErrors.back(), WSAECONNREFUSED);
    // Connected is true after a refused connect too, so callers must check the error the connect
    // event carried.
    EXPECT_TRUE(socket->Connected());
}

TEST_F(TMirtSocketTest, AConnectThatNeverCompletesTimesOut)
{
    // A listener with backlog 0 that never accepts: its one queue place is taken by the
    // peer's own connection, so the component's connect waits for good.
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi, 0);
    ASSERT_TRUE(peer.connectToListener());
    // One tick: the time-out comes within the 5000 ms wait, closes the socket and raises no
    // connect event.
    socket->setTimeoutConnect(1);
    connectTo(peer.port());

    ASSERT_TRUE(waitForEvent("timeout", 5000));
    EXPECT_EQ(events, std::vector<std::string>{"timeout"});
    EXPECT_FALSE(socket->socketOpen());
    EXPECT_FALSE(socket->Connected());
}

TEST_F(TMirtSocketTest, WithoutATimeoutAConnectWaitsWithoutCountdown)
{
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi, 0);
    ASSERT_TRUE(peer.connectToListener());
    // No setTimeoutConnect here, so 1300 ms pass with no event and the socket stays open.
    connectTo(peer.port());
    runEventLoopFor(1300);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(socket->socketOpen());
}

TEST_F(TMirtSocketTest, ANotificationForAnotherSocketIsIgnored)
{
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi);
    connectTo(peer.port());
    ASSERT_TRUE(waitForEvent("write"));
    events.clear();

    // The notification names a socket that is not the component's and packs FD_CLOSE with error 0;
    // it is dropped, so no disconnect is raised.
    SendMessageA(socket->windowHandle(), TMirtSocket::SocketNotifyMessage, 0x12345, WSAMAKESELECTREPLY(FD_CLOSE, 0));
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(socket->Connected());
}

TEST_F(TMirtSocketTest, WindowMessagesAboveTheSocketsGoToOnMessageOrTheDefault)
{
    // Below the range given to OnMessage, the window gives 1, the default answer to this message.
    EXPECT_EQ(SendMessageA(socket->windowHandle(), WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(SendMessageA(socket->windowHandle(), WM_USER + 2, 1, 2), 0) << "no OnMessage: the default";

    std::vector<WindowMessage> seen;
    // Setting result changes what SendMessageA returns, 77 here instead of the default 0.
    socket->OnMessage = [&](WindowMessage &message) {
        seen.push_back(message);
        message.result = 77;
    };
    EXPECT_EQ(SendMessageA(socket->windowHandle(), WM_USER + 2, 5, 6), 77);
    // A posted message reaches OnMessage only when the event loop runs, hence the wait until both
    // are seen.
    PostMessageA(socket->windowHandle(), WM_USER + 9, 7, 8);
    runEventLoopUntil([&] { return seen.size() == 2; });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_USER + 2u);
    EXPECT_EQ(seen[0].wParam, 5u);
    EXPECT_EQ(seen[0].lParam, 6);
    EXPECT_EQ(seen[1].message, WM_USER + 9u);
    // OnMessage is not called for this message, so seen stays at two.
    EXPECT_EQ(SendMessageA(socket->windowHandle(), WM_QUERYENDSESSION, 0, 0), 1) << "below WM_USER + 2";
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(TMirtSocketTest, SuccessfulCallsClearLastErrorThatTheLibraryStillHolds)
{
    // After a connect in progress the library's last error is "would block"; calls that
    // succeed later must not pick it up as theirs.
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi);
    connectTo(peer.port());
    // The library still holds "would block" from the connect and LastError holds the known error;
    // LocalHostName succeeding must set LastError to 0, not to either.
    putKnownErrorIntoLastError();
    EXPECT_EQ(socket->LocalHostName(), QSysInfo::machineHostName().toStdString());
    EXPECT_EQ(socket->LastError(), 0);
    putKnownErrorIntoLastError();
    // Close succeeding clears LastError as well.
    socket->Close();
    EXPECT_EQ(socket->LastError(), 0);
    EXPECT_FALSE(socket->socketOpen());
}

TEST_F(TMirtSocketTest, StoppingTheLibraryEndsTheConnectionSoThatANewStartCanConnectAgain)
{
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi);
    connectTo(peer.port());
    ASSERT_TRUE(waitForEvent("write"));
    // Unloading closes the socket and ends the connection; connectTo then starts the library again
    // and the same events arrive in order.
    socket->UnloadWinsock();
    EXPECT_FALSE(socket->socketOpen());
    EXPECT_FALSE(socket->Connected());

    events.clear();
    connectTo(peer.port());
    ASSERT_TRUE(waitForEvent("write"));
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "write"}));
}

TEST_F(TMirtSocketTest, TheOwnerMayDestroyTheComponentInsideAnEvent)
{
    WinsockApi peerApi;
    LoopbackPeer peer(peerApi);
    connectTo(peer.port());
    ASSERT_TRUE(waitForEvent("connect"));
    ASSERT_TRUE(peer.accept());
    bool destroyed = false;
    socket->OnDisconnect = [&](QObject *) {
        // The callback deletes the component during its own event; running the loop 50 ms more
        // checks that nothing afterwards touches the deleted object.
        delete socket;
        socket = nullptr;
        destroyed = true;
    };
    peer.close();
    ASSERT_TRUE(runEventLoopUntil([&] { return destroyed; }));
    runEventLoopFor(50);
}

TEST_F(TMirtSocketTest, ComponentsWithDifferentLibrariesEachCallTheirOwn)
{
    ASSERT_TRUE(socket->StartWinsock());
    // A second component under the same owner, with its own library; each LookupHost must call its
    // own component's library.
    auto *other = new TMirtSocket(&owner);
    ASSERT_TRUE(other->LoadWinsock(UNRESOLVABLE_WSOCK32));
    ASSERT_TRUE(other->StartWinsock());
    std::uint16_t otherError = 0;
    other->OnLookupDone = [&](QObject *) { otherError = other->LastError(); };

    socket->LookupHost("localhost");
    other->LookupHost("localhost");
    ASSERT_TRUE(waitForEvent("lookup"));
    ASSERT_TRUE(runEventLoopUntil([&] { return otherError != 0; }));
    EXPECT_EQ(lastErrors.back(), 0) << "the default library knows localhost";
    EXPECT_EQ(otherError, WSAHOST_NOT_FOUND) << "the test library knows no name";

    // The other library goes away with its component; this one keeps working.
    delete other;
    // After other and its library are deleted, this component's library still creates a socket.
    socket->CreateSocket();
    EXPECT_EQ(socket->LastError(), 0);
    EXPECT_TRUE(socket->socketOpen());
}

TEST_F(TMirtSocketTest, TheOwnerDestroysTheComponentAndItsWindow)
{
    const HWND window = socket->windowHandle();
    ASSERT_TRUE(socket->StartWinsock());
    {
        QObject shortLivedOwner;
        // The short-lived owner deletes the component at the end of this block, and its window
        // with it.
        socket->setParent(&shortLivedOwner);
    }
    EXPECT_FALSE(isWindow(window));
    // The pointer is left dangling by the block, so it is cleared.
    socket = nullptr;
}

} // namespace
