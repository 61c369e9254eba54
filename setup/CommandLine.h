#pragma once

#include <QStringList>

#include <cstdio>
#include <functional>
#include <optional>

// What vorpa-setup answers before it opens a window: --help, --version, and a sentence instead
// of a crash when there is no display to open the window on, or nothing answers on the one the
// environment names. The environment is read through environmentValue (a name in, its value or
// an empty text out); the folder of the running program, read only when the sentence is said,
// tells a build tree from an installation for its advice.
// Returns the exit status when the program ends without a window; nothing when it opens one.
std::optional<int> answerWithoutWindow(const QStringList &arguments,
                                       const std::function<QString(const char *)> &environmentValue, std::FILE *out,
                                       std::FILE *err);
