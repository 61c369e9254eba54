#pragma once

#include "platform/WinTypes.h"

#include <functional>
#include <mutex>
#include <unordered_map>

class HiddenWindow;

// The process-wide table of window handles. Posting happens under its lock, and a window
// leaves the table under the same lock before it is deleted, so a post from another thread
// either reaches a live window or fails.
class WindowRegistry {
public:
    static WindowRegistry &instance();

    HWND add(HiddenWindow *window);
    void remove(HWND handle);
    // The window with that handle, or nullptr when there is none.
    HiddenWindow *find(HWND handle);
    // Runs action with the window while the table is locked; false when there is none.
    bool withWindow(HWND handle, const std::function<void(HiddenWindow *)> &action);

private:
    std::mutex m_mutex;
    std::unordered_map<HWND, HiddenWindow *> m_windows;
    HWND m_lastHandle = 0;
};
