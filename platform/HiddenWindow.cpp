/*
 * Backs each window handle with a QObject on the thread that created it. Posted messages travel as
 * a private event type that carries the message and an optional PostedAnswer, and Qt timers are
 * mapped back to window timer ids and dispatched as WM_TIMER. Closing removes the handle from the
 * registry and stops the timers at once. Deletion waits until no dispatch of this window is
 * running, counted by a depth that covers nested dispatches.
 */
#include "platform/HiddenWindow.h"

#include "platform/PostedAnswer.h"
#include "platform/WindowRegistry.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimerEvent>

namespace {

// Registered with Qt, so its value does not clash with Qt's own event types or with other
// registered ones.
const QEvent::Type postedMessageType = static_cast<QEvent::Type>(QEvent::registerEventType());

class PostedMessage final : public QEvent {
public:
    PostedMessage(UINT id, WPARAM first, LPARAM second, std::shared_ptr<PostedAnswer> reply)
        : QEvent(postedMessageType)
        , message(id)
        , wParam(first)
        , lParam(second)
        , answer(std::move(reply))
    {
    }

    const UINT message;
    const WPARAM wParam;
    const LPARAM lParam;
    const std::shared_ptr<PostedAnswer> answer;
};

} // namespace

HiddenWindow::HiddenWindow(WindowProcedure procedure)
    : m_handle(WindowRegistry::instance().add(this))
    , m_procedure(std::move(procedure))
{
}

HiddenWindow::~HiddenWindow() = default;

LRESULT HiddenWindow::dispatch(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_closed)
        return 0;
    ++m_dispatchDepth;
    // A copy, so that a procedure that destroys its own window keeps running on a live object.
    const WindowProcedure procedure = m_procedure;
    const LRESULT result = procedure(m_handle, message, wParam, lParam);
    --m_dispatchDepth;
    deleteIfClosed();
    return result;
}

UINT_PTR HiddenWindow::setTimer(UINT_PTR id, UINT intervalMs)
{
    // An id already in use is stopped first, so setting it again restarts it; if Qt then cannot
    // start a timer, the old one is gone too and 0 is returned.
    killTimer(id);
    const int qtTimer = startTimer(static_cast<int>(intervalMs));
    if (qtTimer == 0)
        return 0;
    m_timers.emplace(id, qtTimer);
    return id;
}

bool HiddenWindow::killTimer(UINT_PTR id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return false;
    QObject::killTimer(it->second);
    m_timers.erase(it);
    return true;
}

void HiddenWindow::close()
{
    WindowRegistry::instance().remove(m_handle);
    for (const auto &[id, qtTimer] : m_timers)
        QObject::killTimer(qtTimer);
    m_timers.clear();
    m_closed = true;
    deleteIfClosed();
}

void HiddenWindow::post(HiddenWindow *window, UINT message, WPARAM wParam, LPARAM lParam,
                        std::shared_ptr<PostedAnswer> answer)
{
    QCoreApplication::postEvent(window, new PostedMessage(message, wParam, lParam, std::move(answer)));
}

bool HiddenWindow::event(QEvent *event)
{
    if (event->type() != postedMessageType)
        return QObject::event(event);
    const auto *posted = static_cast<PostedMessage *>(event);
    // The message is dropped once the window is closed, or when its answer was cancelled first;
    // deliver() copies the answer's bytes just before the procedure sees the message.
    if (!m_closed && (!posted->answer || posted->answer->deliver()))
        dispatch(posted->message, posted->wParam, posted->lParam);
    return true;
}

void HiddenWindow::timerEvent(QTimerEvent *event)
{
    for (const auto &[id, qtTimer] : m_timers) {
        if (qtTimer == event->timerId()) {
            dispatch(WM_TIMER, id, 0);
            return;
        }
    }
}

void HiddenWindow::deleteIfClosed()
{
    // Deleted only once no procedure of this window is running. Nothing touches the object
    // after a dispatch returns, and Qt does not touch an event's receiver after its handler
    // returns.
    if (m_closed && m_dispatchDepth == 0)
        delete this;
}
