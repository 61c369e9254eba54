/*
 * Maps window handles, numbered by a counter, to their windows, with every lookup and change made
 * under one mutex.
 */
#include "platform/WindowRegistry.h"

WindowRegistry &WindowRegistry::instance()
{
    static WindowRegistry registry;
    return registry;
}

HWND WindowRegistry::add(HiddenWindow *window)
{
    std::lock_guard lock(m_mutex);
    // Handles start at 1, so 0 stays free for no window, and the counter only grows, so a removed
    // handle never returns.
    const HWND handle = ++m_lastHandle;
    m_windows.emplace(handle, window);
    return handle;
}

void WindowRegistry::remove(HWND handle)
{
    std::lock_guard lock(m_mutex);
    m_windows.erase(handle);
}

HiddenWindow *WindowRegistry::find(HWND handle)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(handle);
    return it == m_windows.end() ? nullptr : it->second;
}

bool WindowRegistry::withWindow(HWND handle, const std::function<void(HiddenWindow *)> &action)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(handle);
    if (it == m_windows.end())
        return false;
    // The action runs with the lock held, so it must not call into the registry, because its mutex
    // is not recursive.
    action(it->second);
    return true;
}
