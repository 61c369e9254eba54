/*
 * Carries an answer across threads. post() stores the bytes and queues a message that holds a
 * shared reference to this object. deliver() and cancel() both compare-exchange from Waiting, so
 * at most one of them settles the answer.
 */
#include "platform/PostedAnswer.h"

#include "platform/HiddenWindow.h"
#include "platform/WindowRegistry.h"

#include <algorithm>
#include <cstring>

PostedAnswer::PostedAnswer(HWND window, UINT message, WPARAM wParam, void *buffer, std::size_t capacity)
    : m_window(window)
    , m_message(message)
    , m_wParam(wParam)
    , m_buffer(buffer)
    , m_capacity(capacity)
{
}

bool PostedAnswer::post(LPARAM lParam, std::vector<char> bytes)
{
    // Bytes beyond capacity are cut: with capacity 8, a 12-byte answer copies 8 bytes.
    bytes.resize(std::min(bytes.size(), m_capacity));
    m_bytes = std::move(bytes);
    return WindowRegistry::instance().withWindow(m_window, [&](HiddenWindow *window) {
        HiddenWindow::post(window, m_message, m_wParam, lParam, shared_from_this());
    });
}

bool PostedAnswer::cancel()
{
    State waiting = State::Waiting;
    return m_state.compare_exchange_strong(waiting, State::Cancelled) || m_state == State::Cancelled;
}

bool PostedAnswer::deliver()
{
    State waiting = State::Waiting;
    if (!m_state.compare_exchange_strong(waiting, State::Delivered))
        return false;
    if (!m_bytes.empty())
        std::memcpy(m_buffer, m_bytes.data(), m_bytes.size());
    return true;
}
