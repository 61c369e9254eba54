#pragma once

#include "enginefiles/EngineStatus.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// What the window knows of the filter engine of the working directory: whether one runs (the
// holder of its lock vorpa-filter.lock is a living process) and what that engine last said of
// itself in vorpa-filter.status. A status left by an engine that died, or written by another
// one, says nothing about the engine that runs.
struct EngineState {
    bool running = false;
    std::optional<EngineStatus> status; // of the running engine; nothing when it gave none

    static EngineState read();

    // The line of the page "Connection": "Filter engine: running since 09:12, last pass 10:00
    // (1,234 articles, 3 mailed), next at 12:00", or "Filter engine: not running". Times of
    // another day than `now` carry their date.
    QString text(const QDateTime &now, const QLocale &locale = QLocale()) const;
};
