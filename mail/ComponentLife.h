#pragma once

#include <QObject>
#include <QPointer>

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
