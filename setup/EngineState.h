#pragma once

#include "enginefiles/EngineStatus.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

// What the window knows of the filter engine of the working directory: whether one runs (the
// holder of its lock vorpa-filter.lock is a living process) and what that engine last said of
// itself in vorpa-filter.status; when none runs, what the last engine that ended said (its last
// pass, how it went, the matches that wait). A status written by another engine than the one
// that runs, or left by an engine that died, says nothing.
struct EngineState {
    bool running = false;
    // Of the running engine, or of the last one that ended when none runs; nothing when there
    // is none.
    std::optional<EngineStatus> status;

    static EngineState read();

    // The line of the page "Connection": "Filter engine: running since 09:12, last pass 10:00
    // passed (1,234 articles, 3 mailed), next at 12:00"; "Filter engine: not running; last pass
    // 10:00 failed: the mail server smtp.example.net:587 refused the login (535 ...); 3 matches
    // wait"; or "Filter engine: not running". A status of an older engine, which says no
    // outcome, reads "last pass 10:00 (1,234 articles, 3 mailed)". Times of another day than
    // `now` carry their date.
    QString text(const QDateTime &now, const QLocale &locale = QLocale()) const;
};
