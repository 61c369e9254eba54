/*
 * Runs a test server's shell script under /bin/sh with QProcess and returns its standard output.
 * serverScriptValues parses that output into a map by key, and stopServerScript runs "stop" and
 * discards any failure, so teardown carries on.
 */
#include "tests/support/ServerScript.h"

#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

std::string runServerScript(const QString &script, const QStringList &arguments, int timeoutMs,
                            const QProcessEnvironment &environment)
{
    const std::string name = QFileInfo(script).fileName().toStdString();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"), QStringList{script} + arguments);
    // A run past the timeout is killed and waited for before the exception leaves, so the child
    // has ended by then.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error(name + " " + arguments.join(' ').toStdString() + " did not end in time");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(name + " " + arguments.value(0).toStdString() + ": "
                                 + process.readAllStandardError().toStdString());
    return process.readAllStandardOutput().toStdString();
}

std::map<std::string, std::string> serverScriptValues(const std::string &output)
{
    std::map<std::string, std::string> values;
    // Splits at the first '=', so "url=a=b" gives key "url" and value "a=b"; lines with no '=' or
    // a leading one are skipped, and a repeated key keeps its last value.
    for (const QString &line : QString::fromStdString(output).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values[line.left(equals).toStdString()] = line.mid(equals + 1).toStdString();
    }
    return values;
}

void stopServerScript(const QString &script, const std::filesystem::path &instance)
{
    try {
        runServerScript(script, {QStringLiteral("stop"), QString::fromStdString(instance.string())}, 30000);
    } catch (const std::exception &) {
    }
}
