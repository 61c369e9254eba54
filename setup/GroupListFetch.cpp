/*
 * Runs the engine as a child process with "--list-groups" and a settings file written into a
 * temporary folder. The engine's standard output is split into lines for onProgress. Its exit or
 * its failure to start ends in one finish(), which removes the folder and calls onFinished. A
 * cancel is remembered, so that the process's exit is reported as "cancelled" whatever its exit
 * code.
 */
#include "setup/GroupListFetch.h"

#include "config/ConfigFile.h"

#include <exception>

GroupListFetch::GroupListFetch(QObject *parent)
    : QObject(parent)
{
    // Output and error stay apart: output carries progress lines, the error stream the failure
    // text.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &GroupListFetch::readProgress);
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that fails to start never emits finished, so this is its only report.
        if (error == QProcess::FailedToStart)
            finish(QStringLiteral("the filter engine vorpa-filter cannot be run: %1").arg(m_process.errorString()));
    });
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // Lines still buffered are handed on before the result.
        readProgress();
        if (m_cancelled) {
            finish(QStringLiteral("cancelled"));
            return;
        }
        if (status == QProcess::NormalExit && exitCode == 0) {
            finish({});
            return;
        }
        QString failure = QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
        // The engine's name prefix is removed wherever it appears, leaving its own words.
        failure.remove(QStringLiteral("vorpa-filter: "));
        finish(failure.isEmpty() ? QStringLiteral("the filter engine ended without a list") : failure);
    });
}

GroupListFetch::~GroupListFetch()
{
    if (running()) {
        m_process.kill();
        // The process is killed and waited for up to two seconds before the QProcess is destroyed.
        m_process.waitForFinished(2000);
    }
}

void GroupListFetch::start(const QString &program,
                           const std::function<void(const std::string &settingsFile)> &writeSettings)
{
    if (running())
        return;
    m_cancelled = false;
    m_partialLine.clear();
    // An empty program ends the fetch at once, before any settings are written.
    if (program.isEmpty()) {
        finish(QStringLiteral("the filter engine vorpa-filter is not installed"));
        return;
    }
    // The folder lives until finish() resets it, so the settings file exists while the engine
    // reads it.
    m_settingsDirectory = std::make_unique<QTemporaryDir>();
    const QString settings = m_settingsDirectory->filePath(QString::fromLatin1(ConfigFile::fileName));
    try {
        writeSettings(settings.toLocal8Bit().toStdString());
    } catch (const std::exception &error) {
        finish(QStringLiteral("the settings for the engine cannot be written: %1")
                   .arg(QString::fromLocal8Bit(error.what())));
        return;
    }
    m_process.start(program, {QStringLiteral("--list-groups"), settings});
}

void GroupListFetch::cancel()
{
    if (!running())
        return;
    // Set before terminating, so that the exit handler reports the cancel rather than the exit
    // code.
    m_cancelled = true;
    // SIGTERM: the engine ends before it replaces the list.
    m_process.terminate();
}

void GroupListFetch::readProgress()
{
    m_partialLine += m_process.readAllStandardOutput();
    qsizetype end = 0;
    // Only whole lines are handed on; bytes after the last LF wait for the next read.
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        const QString line = QString::fromLocal8Bit(m_partialLine.first(end));
        m_partialLine.remove(0, end + 1);
        if (onProgress)
            onProgress(line);
    }
}

void GroupListFetch::finish(const QString &failure)
{
    m_settingsDirectory.reset();
    if (onFinished)
        onFinished(failure);
}
