#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

// The answer to an asynchronous request, delivered as a posted window message. The answer's
// bytes are copied into the requester's buffer on the window's thread just before the window
// procedure sees the message, so the requester never sees its buffer change under its feet;
// once the answer is cancelled neither the copy nor the message happens, even when the
// message is already queued.
class PostedAnswer : public std::enable_shared_from_this<PostedAnswer> {
public:
    PostedAnswer(HWND window, UINT message, WPARAM wParam, void *buffer, std::size_t capacity);
    PostedAnswer(const PostedAnswer &) = delete;
    PostedAnswer &operator=(const PostedAnswer &) = delete;

    std::size_t capacity() const { return m_capacity; }
    // The address the bytes will have, so that pointers among them can be laid out for it.
    const void *buffer() const { return m_buffer; }

    // From any thread, once; the answer must be owned by a shared_ptr. At most capacity() bytes. False when the window no longer exists.
    bool post(LPARAM lParam, std::vector<char> bytes);
    // False when the answer has been delivered already.
    bool cancel();
    // Delivered or cancelled: nothing more will happen.
    bool settled() const { return m_state != State::Waiting; }

    // Used by the window at delivery: copies the bytes unless cancelled; false when cancelled.
    bool deliver();

private:
    enum class State { Waiting, Delivered, Cancelled };

    HWND m_window = 0;
    UINT m_message = 0;
    WPARAM m_wParam = 0;
    void *m_buffer = nullptr;
    std::size_t m_capacity = 0;
    std::vector<char> m_bytes;
    std::atomic<State> m_state = State::Waiting;
};
