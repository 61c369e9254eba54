/*
 * Runs a program to its end with standard input on the null device and returns its exit code with
 * both output streams; each wait is bounded by 300 seconds.
 */
#include "tests/support/Command.h"

#include <QProcess>

namespace {

constexpr int commandTimeoutMs = 300'000;

// Copies by size, so NUL bytes in the output are kept.
std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), std::size_t(array.size()));
}

} // namespace

CommandResult runCommand(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(commandTimeoutMs))
        return {-1, {}, "cannot start " + program.toStdString()};
    // A program still running at the deadline is killed, which yields a crash exit and so -1,
    // along with the output it wrote before.
    if (!process.waitForFinished(commandTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            bytes(process.readAllStandardOutput()), bytes(process.readAllStandardError())};
}
