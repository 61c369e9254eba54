#pragma once

#include <QString>

#include <utility>

// Creates a widget whose object name is its name in the window, so that tests and tools find it.
template <typename Widget, typename... Args>
Widget *named(const char *name, Args &&...args)
{
    auto *widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}
