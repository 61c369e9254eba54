#pragma once

#include "engine/DesktopNotifications.h"
#include "engine/EngineLog.h"
#include "engine/EngineOptions.h"
#include "engine/EngineStatusWriter.h"
#include "engine/Settings.h"
#include "enginefiles/IniSettings.h"

#include <QDateTime>
#include <QLocalServer>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>
#include <optional>

// The engine's life: one engine per directory, passes at start and on the schedule of
// config.txt (re-read before every pass), a pass on request of a second start, and a clean end
// on SIGTERM or SIGINT between two steps (which is what --stop sends to the engine holding the
// directory).
class Engine : public QObject {
public:
    explicit Engine(EngineOptions options);
    ~Engine() override;

    static constexpr const char *lockFileName = EngineStatus::lockFileName;

    // Runs until the engine ends; returns the process's exit status: 0 (also when a stop came
    // during a single pass), 1 when a single pass could not use the news server (or --stop
    // found no engine, or it did not end in time), 2 when there were never usable settings or
    // the marks and the journal cannot be written, at the start or in the last pass.
    int run();

private:
    enum class DirectoryState { Ours, Taken, Unwritable };

    static std::unique_ptr<QLockFile> directoryLock();
    int stopRunningEngine();
    DirectoryState takeDirectory();
    // Why the marks or the journal cannot be saved, found by saving them as they are; nothing
    // when they can.
    static std::optional<QString> recordsFault();
    bool askRunningEngine();
    void watchSignals();
    // Reads config.txt: the settings read, or the last good ones when it is refused (the log
    // says why); null when there never were any.
    const Settings *loadSettings();
    // Reads vorpa.ini for a pass (the delivery, the replies to follow); a value that cannot be
    // used is logged, its default used.
    IniSettings readIniSettings();
    bool runPass();
    // A pass in which the pass of the settings (FilterPass) could not start: the status and
    // the desktop hear why.
    void passFailedBefore(const QString &step);
    void passEnded(const PassTotals &totals, std::optional<long long> waiting);
    void passNow();
    void scheduleNext();
    void timerTick();
    void stop();
    bool stopRequested() const;

    EngineOptions m_options;
    EngineLog m_log;
    EngineStatusWriter m_status{m_log}; // of an engine that holds the directory
    std::optional<Settings> m_settings;
    QString m_settingsFault; // why config.txt was last refused, for the status
    DesktopNotifications m_notifications;

    // One engine per directory
    QString m_instanceName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;

    // Schedule
    QTimer m_timer;
    QDateTime m_nextPass;
    bool m_inPass = false;
    bool m_passRequested = false;
    int m_exitStatus = 0; // 2 when the last pass could not write the marks or the journal

    std::unique_ptr<QSocketNotifier> m_signalNotifier;
};
