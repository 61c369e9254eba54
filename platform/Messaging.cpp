/*
 * Implements the window calls over HiddenWindow and the window registry. Calls that act on a
 * window directly (destroy, send, timers) work only on a window of the calling thread; for any
 * other window they do nothing and return 0 or false. Lookups and posting go through the registry
 * from any thread.
 */
#include "platform/Messaging.h"

#include "platform/HiddenWindow.h"
#include "platform/WindowRegistry.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// The window, when it exists and belongs to the calling thread.
HiddenWindow *ownWindow(HWND handle)
{
    HiddenWindow *window = WindowRegistry::instance().find(handle);
    return window && window->thread() == QThread::currentThread() ? window : nullptr;
}

} // namespace

HWND createHiddenWindow(WindowProcedure procedure)
{
    // The object owns itself from here on; close(), reached through destroyHiddenWindow, deletes
    // it.
    return (new HiddenWindow(std::move(procedure)))->handle();
}

void destroyHiddenWindow(HWND window)
{
    if (HiddenWindow *own = ownWindow(window))
        own->close();
}

bool isWindow(HWND window)
{
    return WindowRegistry::instance().find(window) != nullptr;
}

QThread *windowThread(HWND window)
{
    QThread *thread = nullptr;
    WindowRegistry::instance().withWindow(window, [&](HiddenWindow *target) { thread = target->thread(); });
    return thread;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return WindowRegistry::instance().withWindow(
        window, [&](HiddenWindow *target) { HiddenWindow::post(target, message, wParam, lParam); });
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    HiddenWindow *own = ownWindow(window);
    // Synchronous: the procedure runs on this call's stack, and a window it closes is deleted only
    // once it returns.
    return own ? own->dispatch(message, wParam, lParam) : 0;
}

LRESULT DefWindowProcA(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_QUERYENDSESSION ? 1 : 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT intervalMs)
{
    HiddenWindow *own = ownWindow(window);
    // Id 0 is refused because 0 is also the failure result.
    return own && id != 0 ? own->setTimer(id, intervalMs) : 0;
}

BOOL KillTimer(HWND window, UINT_PTR id)
{
    HiddenWindow *own = ownWindow(window);
    return own && own->killTimer(id);
}

void processPendingMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
