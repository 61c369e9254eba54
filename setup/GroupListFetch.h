#pragma once

#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>

// Fetches the news server's group list the way the window reaches any server: vorpa-filter
// --list-groups runs as a child process in the working directory, on the settings the window
// shows (saved or not) written to a file of a temporary folder, and replaces vorpa-groups.txt
// when it succeeds. Its lines of progress are handed on as they come.
//
// Events: onProgress for each line the engine prints, then onFinished once, with nothing on
// success or with why it failed (the engine's own words, or that it could not be run).
// Cancel ends the child process; the list that was there stays.
class GroupListFetch : public QObject {
public:
    explicit GroupListFetch(QObject *parent = nullptr);
    ~GroupListFetch() override;

    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // writeSettings writes the settings into the file it is given, as config.txt is written;
    // an error it raises ends the fetch, said in words. The engine is `program`
    // (engineProgram()).
    void start(const QString &program, const std::function<void(const std::string &settingsFile)> &writeSettings);
    void cancel();

    std::function<void(const QString &line)> onProgress;
    std::function<void(const QString &failure)> onFinished;

private:
    void readProgress();
    void finish(const QString &failure);

    QProcess m_process;
    std::unique_ptr<QTemporaryDir> m_settingsDirectory;
    QByteArray m_partialLine;
    bool m_cancelled = false;
};
