#pragma once

#include "platform/Messaging.h"

#include <QObject>

#include <map>
#include <memory>

class PostedAnswer;

// The QObject behind a window handle: posted messages arrive as events, Qt timers become
// WM_TIMER messages.
class HiddenWindow final : public QObject {
public:
    // Enters the window registry, which gives the handle.
    explicit HiddenWindow(WindowProcedure procedure);
    ~HiddenWindow() override;

    HWND handle() const { return m_handle; }

    LRESULT dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    UINT_PTR setTimer(UINT_PTR id, UINT intervalMs);
    bool killTimer(UINT_PTR id);
    // Leaves the registry and stops the timers; the object deletes itself now, or when the
    // procedure it is inside of returns.
    void close();

    // A posted message; answer, when set, decides at delivery whether it is still wanted.
    static void post(HiddenWindow *window, UINT message, WPARAM wParam, LPARAM lParam,
                     std::shared_ptr<PostedAnswer> answer = {});

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    void deleteIfClosed();

    HWND m_handle = 0;
    WindowProcedure m_procedure;
    std::map<UINT_PTR, int> m_timers; // window timer id to Qt timer id
    int m_dispatchDepth = 0;
    bool m_closed = false;
};
