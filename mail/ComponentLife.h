#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <utility>

// A component that runs code from outside (an owner's event handler, the event loop) may be
// destroyed by it while the component's own calls are still on the stack. callOut runs such
// code and, when the component is gone afterwards, throws ComponentDestroyed: it unwinds the
// component's frames without touching the component, up to the call that entered it from
// outside, which catches it with enterComponent. It never reaches the owner.
struct ComponentDestroyed {};

template <typename Call>
void callOut(QObject *component, Call &&call)
{
    const QPointer<QObject> alive(component);
    std::forward<Call>(call)();
    if (!alive)
        throw ComponentDestroyed{};
}

template <typename Call>
void enterComponent(Call &&call)
{
    try {
        std::forward<Call>(call)();
    } catch (const ComponentDestroyed &) {
        // The component is gone; so is everything this call was doing for it.
    }
}

// An owner's event handler. A call holds the handler it started with, so a handler that assigns
// another to its own event (or destroys the component) runs to its end on a live closure; the
// handler itself is never copied, so what a mutable handler keeps between calls stays with it.
template <typename Function>
class EventHandler {
public:
    const Function &get() const { return m_handler ? *m_handler : none; }
    void set(Function handler) { m_handler = handler ? std::make_shared<const Function>(std::move(handler)) : nullptr; }
    explicit operator bool() const { return m_handler != nullptr; }

    template <typename... Args>
    void operator()(Args &&...args) const
    {
        if (const std::shared_ptr<const Function> running = m_handler)
            (*running)(std::forward<Args>(args)...);
    }

private:
    static inline const Function none{};
    std::shared_ptr<const Function> m_handler;
};
