/*
 * Tests of the window messaging layer. Posted messages wait in a queue and reach a window
 * procedure only when the event loop is pumped, while SendMessageA calls the procedure at once. A
 * destroyed window drops its messages, and a timer posts WM_TIMER to a window of the calling
 * thread until it is killed. Each test makes its own window: a MessageRecorder that keeps every
 * message it is given, or a hidden window with a lambda procedure. The tests pump it with
 * processPendingMessages or the runEventLoop helpers.
 */
#include "platform/Messaging.h"
#include "tests/support/EventLoop.h"
#include "tests/support/MessageRecorder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Messaging, PostedMessagesArriveInOrderFromTheEventLoop)
{
    MessageRecorder window;
    // lParam is the negative of i, so if wParam and lParam were swapped, or the sign lost on the
    // way, the checks below would show it.
    for (UINT i = 0; i < 5; ++i)
        ASSERT_TRUE(PostMessageA(window.handle(), WM_USER + i, i, -LPARAM(i)));
    EXPECT_TRUE(window.received().empty()) << "posting must not call the procedure";

    processPendingMessages();

    ASSERT_EQ(window.received().size(), 5u);
    for (UINT i = 0; i < 5; ++i) {
        EXPECT_EQ(window.received()[i].message, WM_USER + i);
        EXPECT_EQ(window.received()[i].wParam, i);
        EXPECT_EQ(window.received()[i].lParam, -LPARAM(i));
    }
}

TEST(Messaging, PostsFromOtherThreadsKeepEachThreadsOrder)
{
    MessageRecorder window;
    // Three threads post 200 messages each. wParam carries the thread's index and lParam a running
    // count. Threads may interleave in any way, but each thread's counts must arrive as 0, 1, 2
    // and so on.
    constexpr int perThread = 200;
    std::vector<std::thread> threads;
    for (WPARAM thread = 0; thread < 3; ++thread) {
        threads.emplace_back([&window, thread] {
            for (LPARAM i = 0; i < perThread; ++i)
                PostMessageA(window.handle(), WM_USER, thread, i);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    // The posting threads were joined first, so all 600 messages are queued before this loop pumps
    // until they have arrived.
    ASSERT_TRUE(runEventLoopUntil([&] { return window.received().size() == 3 * perThread; }));
    LPARAM next[3] = {0, 0, 0};
    // next[t] is the count expected next from thread t. After 0 and 1 from thread 2, next[2] is 2,
    // and the next message from thread 2 must carry lParam 2.
    for (const WindowMessage &message : window.received())
        EXPECT_EQ(message.lParam, next[message.wParam]++);
}

TEST(Messaging, MessagesForADestroyedWindowAreDropped)
{
    int calls = 0;
    // The procedure returns the new call count, so any delivery at all would raise calls above 0.
    const HWND window = createHiddenWindow([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++calls; });
    ASSERT_TRUE(PostMessageA(window, WM_USER, 0, 0));
    destroyHiddenWindow(window);

    EXPECT_FALSE(isWindow(window));
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    // A send to a destroyed window answers 0 without calling the procedure.
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    // The message posted before the window was destroyed is still in the queue; pumping must drop
    // it rather than deliver it.
    processPendingMessages();
    EXPECT_EQ(calls, 0);
}

TEST(Messaging, AWindowMayDestroyItselfInItsProcedure)
{
    int calls = 0;
    HWND window = 0;
    window = createHiddenWindow([&](HWND self, UINT, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        destroyHiddenWindow(self);
        // Still running on a live object: a nested pump must not deliver the second message.
        processPendingMessages();
        return 0;
    });
    PostMessageA(window, WM_USER, 0, 0);
    PostMessageA(window, WM_USER, 1, 0);

    // The first pump delivers the first message, in which the window destroys itself. The second
    // pump must find the second message dropped, so calls stays 1.
    processPendingMessages();
    processPendingMessages();

    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(isWindow(window));
}

TEST(Messaging, SendMessageCallsTheProcedureAtOnceAndReturnsItsResult)
{
    MessageRecorder window;
    // Only WM_USER + 7 gets 42, so a 42 back proves the message reached the procedure with its
    // number intact.
    window.onMessage = [](const WindowMessage &m) -> LRESULT { return m.message == WM_USER + 7 ? 42 : 0; };

    EXPECT_EQ(SendMessageA(window.handle(), WM_USER + 7, 1, 2), 42);
    // Exactly one record: a sent message is delivered directly and is not queued as well.
    ASSERT_EQ(window.received().size(), 1u);
}

TEST(Messaging, DefaultProcedureLetsTheSessionEndAndAnswersZeroOtherwise)
{
    // The handle 0 is accepted. WM_QUERYENDSESSION gets 1, so the session may end; user messages
    // and timer messages get 0.
    EXPECT_EQ(DefWindowProcA(0, WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(DefWindowProcA(0, WM_USER + 2, 5, 6), 0);
    EXPECT_EQ(DefWindowProcA(0, WM_TIMER, 1, 0), 0);
}

TEST(Messaging, TimerTicksUntilKilled)
{
    MessageRecorder window;
    // With a window given, SetTimer returns the timer id, here 7, and ticks every 20 ms.
    ASSERT_EQ(SetTimer(window.handle(), 7, 20), 7u);

    // Waits up to 2000 ms for three ticks; every message recorded must be a tick of timer 7.
    ASSERT_TRUE(runEventLoopUntil([&] { return window.received().size() >= 3; }, 2000));
    for (const WindowMessage &tick : window.received()) {
        EXPECT_EQ(tick.message, WM_TIMER);
        EXPECT_EQ(tick.wParam, 7u);
    }

    EXPECT_TRUE(KillTimer(window.handle(), 7));
    const std::size_t ticks = window.received().size();
    // 100 ms is five intervals of 20 ms, so a timer still running would add ticks.
    runEventLoopFor(100);
    EXPECT_EQ(window.received().size(), ticks);
    // The timer is already gone, so a second kill fails.
    EXPECT_FALSE(KillTimer(window.handle(), 7));
}

TEST(Messaging, TimersNeedAWindowOfTheCallingThread)
{
    MessageRecorder window;
    // SetTimer returns 0 for a null window, for the id 0, and for a window owned by another
    // thread. fromOtherThread starts at 1, so a call that never ran cannot pass as 0.
    EXPECT_EQ(SetTimer(0, 1, 10), 0u);
    EXPECT_EQ(SetTimer(window.handle(), 0, 10), 0u);
    UINT_PTR fromOtherThread = 1;
    std::thread([&] { fromOtherThread = SetTimer(window.handle(), 1, 10); }).join();
    EXPECT_EQ(fromOtherThread, 0u);
}

} // namespace
