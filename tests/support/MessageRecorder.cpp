/*
 * Wraps a hidden window whose procedure appends each incoming message to a list and lets an
 * optional callback choose the reply; tests then filter that list or run the event loop until
 * enough matching messages arrive.
 */
#include "tests/support/MessageRecorder.h"

#include "tests/support/EventLoop.h"

MessageRecorder::MessageRecorder()
    : m_handle(createHiddenWindow([this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The last field is stored as 0, and the callback gets the record just appended.
        m_received.push_back({message, wParam, lParam, 0});
        return onMessage ? onMessage(m_received.back()) : 0;
    }))
{
}

MessageRecorder::~MessageRecorder()
{
    destroyHiddenWindow(m_handle);
}

std::vector<WindowMessage> MessageRecorder::received(UINT message) const
{
    std::vector<WindowMessage> selected;
    for (const WindowMessage &each : m_received) {
        if (each.message == message)
            selected.push_back(each);
    }
    return selected;
}

bool MessageRecorder::waitFor(UINT message, std::size_t count, int timeoutMs)
{
    // Filters the whole list again on each check, so messages received before the call count too.
    return runEventLoopUntil([&] { return received(message).size() >= count; }, timeoutMs);
}
