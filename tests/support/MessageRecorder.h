#pragma once

#include "platform/Messaging.h"

#include <functional>
#include <vector>

// A hidden window that records every message its procedure receives.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    HWND handle() const { return m_handle; }
    const std::vector<WindowMessage> &received() const { return m_received; }
    // The messages received with that number.
    std::vector<WindowMessage> received(UINT message) const;
    // Runs the event loop until count messages with that number arrived (bounded).
    bool waitFor(UINT message, std::size_t count = 1, int timeoutMs = 5000);
    void clear() { m_received.clear(); }

    // Decides the procedure's result; 0 when unset.
    std::function<LRESULT(const WindowMessage &)> onMessage;

private:
    std::vector<WindowMessage> m_received;
    HWND m_handle = 0;
};
