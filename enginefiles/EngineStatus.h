#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// What the engine says of itself in vorpa-filter.status beside its log, replaced whole at each
// step: when it started, its last pass and how it went, the matches that wait for their mail,
// the next pass, and whether it has ended. A file of "key value" lines, times in ISO 8601
// (UTC), texts in UTF-8 on one line; a value not yet known is absent:
//
//   vorpa-filter-status 1
//   pid 4711
//   running-since 2026-12-13T09:12:00Z
//   pass-started 2026-12-13T10:00:00Z
//   pass-ended 2026-12-13T10:00:04Z
//   articles 1234
//   mailed 3
//   outcome failed                      (or passed, or stopped)
//   failure the mail server smtp.example.net:587 refused the login
//   reply 535 5.7.8 Authentication credentials invalid
//   waiting 3
//   waiting-reason the mail server refuses mail for now: 550 5.4.5 Daily user sending quota exceeded
//   interval 0
//   next-pass 2026-12-13T12:00:00Z
//   ended 2026-12-13T12:30:00Z
//
// An engine before "outcome", "waiting", "waiting-reason" and "interval" wrote none of them: its file reads with
// the outcome unknown. The file alone cannot tell a running engine from one that died: the lock
// of the directory (vorpa-filter.lock) says which process holds it.
struct EngineStatus {
    static constexpr const char *fileName = "vorpa-filter.status";
    // The lock that the running engine holds in its directory (QLockFile's format).
    static constexpr const char *lockFileName = "vorpa-filter.lock";
    // The longest text kept of a failure or a reply.
    static constexpr qsizetype longestText = 500;

    // How the last pass that ended went.
    enum class Outcome {
        Unknown, // no pass has ended, or an older engine wrote the file
        Passed,
        Failed, // a step failed: `failure` says which, `reply` what the server or the system said
        Stopped, // a stop (SIGTERM, --stop) ended it between two steps
    };

    qint64 pid = 0;
    QDateTime runningSince;
    QDateTime passStarted;
    QDateTime passEnded; // of the last pass that ended; before passStarted while a pass runs
    long long articles = 0; // scanned in the last pass that ended
    long long mailed = 0; // by the last pass that ended
    Outcome outcome = Outcome::Unknown;
    QString failure; // the step that failed, in words for the user
    QString reply;
    std::optional<long long> waiting; // matches recorded as pending, waiting for their mail
    QString waitingReason; // why they wait, when the mail server said: its last refusal, in words
    std::optional<double> intervalSeconds; // "Connect every" of the settings; 0: one pass, then the end
    QDateTime nextPass;
    QDateTime ended;

    bool passRunning() const { return passStarted.isValid() && !(passEnded.isValid() && passEnded >= passStarted); }

    QByteArray toBytes() const;
    // Nothing when the bytes are not a whole status (a file torn or written by something else).
    static std::optional<EngineStatus> parse(QByteArrayView bytes);
};
