#pragma once

#include <QByteArray>
#include <QDateTime>

#include <optional>

// What the engine says of itself in vorpa-filter.status beside its log, replaced whole at each
// step: when it started, its last pass, the next one, and whether it has ended. A file of
// "key value" lines, times in ISO 8601 (UTC); a time not yet known is absent:
//
//   vorpa-filter-status 1
//   pid 4711
//   running-since 2026-12-13T09:12:00Z
//   pass-started 2026-12-13T10:00:00Z
//   pass-ended 2026-12-13T10:00:04Z
//   articles 1234
//   mailed 3
//   next-pass 2026-12-13T12:00:00Z
//   ended 2026-12-13T12:30:00Z
//
// The file alone cannot tell a running engine from one that died: the lock of the directory
// (vorpa-filter.lock) says which process holds it.
struct EngineStatus {
    static constexpr const char *fileName = "vorpa-filter.status";
    // The lock that the running engine holds in its directory (QLockFile's format).
    static constexpr const char *lockFileName = "vorpa-filter.lock";

    qint64 pid = 0;
    QDateTime runningSince;
    QDateTime passStarted;
    QDateTime passEnded; // of the last pass that ended; before passStarted while a pass runs
    long long articles = 0; // scanned in the last pass that ended
    long long mailed = 0; // by the last pass that ended
    QDateTime nextPass;
    QDateTime ended;

    bool passRunning() const { return passStarted.isValid() && !(passEnded.isValid() && passEnded >= passStarted); }

    QByteArray toBytes() const;
    // Nothing when the bytes are not a whole status (a file torn or written by something else).
    static std::optional<EngineStatus> parse(QByteArrayView bytes);
};
