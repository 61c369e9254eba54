#pragma once

#include "enginefiles/EngineStatus.h"

class EngineLog;
struct PassTotals;

// The running engine's vorpa-filter.status (EngineStatus.h), replaced whole at each step so
// that a reader sees the state before it or after it, never half of one. A status that cannot
// be written is logged once and costs the engine nothing else.
class EngineStatusWriter {
public:
    explicit EngineStatusWriter(EngineLog &log);

    void started();
    void passStarted();
    // How the pass went (Passed or Failed as its totals say, or Stopped), the matches the
    // journal holds as waiting for their mail (nothing when the journal could not be read) and
    // the settings' interval (nothing when there were never usable settings).
    enum class PassEnd { Done, Stopped };
    void passEnded(const PassTotals &totals, PassEnd end, std::optional<long long> waiting,
                   std::optional<double> intervalSeconds);
    void nextPass(const QDateTime &when);
    // Written when the engine ends, if it started.
    void ended();

private:
    void write();

    EngineLog &m_log;
    EngineStatus m_status;
    bool m_reportedFailure = false;
};
