#pragma once

#include "platform/WinTypes.h"

#include <functional>

class QThread;

// Window messaging on Qt's event loop. A hidden window is a message target with a window
// procedure; messages posted to it are delivered in order by the event loop of the thread
// that created it, and messages for a window that no longer exists are dropped.

// A message as a window procedure sees it, with room for its result.
struct WindowMessage {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
};

using WindowProcedure = std::function<LRESULT(HWND window, UINT message, WPARAM wParam, LPARAM lParam)>;

// Creates a hidden window owned by the calling thread, which needs a QCoreApplication.
HWND createHiddenWindow(WindowProcedure procedure);
// Destroys a window of the calling thread: its timers stop and its pending messages are
// dropped. It may be called from inside the window's own procedure.
void destroyHiddenWindow(HWND window);
bool isWindow(HWND window);
// The thread that owns the window, which handles its messages; nullptr when there is no such
// window.
QThread *windowThread(HWND window);

// Queues a message for the window; safe from any thread. False when the window does not exist.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the procedure of a window of the calling thread at once and returns its result;
// 0 when there is no such window.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What a window does with a message it does not handle itself: WM_QUERYENDSESSION is
// answered 1 (the session may end), everything else 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Starts (or restarts) timer id of a window of the calling thread, which then receives
// WM_TIMER with wParam id every intervalMs milliseconds. Returns id, or 0 on failure
// (no such window, another thread's window, id 0).
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT intervalMs);
BOOL KillTimer(HWND window, UINT_PTR id);

// Handles every message pending for the calling thread (posted messages, timers, socket
// readiness, widget events), then returns.
void processPendingMessages();
