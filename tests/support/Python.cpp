/*
 * Runs /usr/bin/python3 with either inline code or a script file, sends the input on standard
 * input and collects standard output, turning a failed start, a timeout or a failed exit into
 * std::runtime_error.
 */
#include "tests/support/Python.h"

#include <QProcess>

#include <stdexcept>

namespace {

std::string runPythonWith(const QStringList &arguments, const std::string &input)
{
    QProcess python;
    python.start("/usr/bin/python3", arguments);
    if (!python.waitForStarted(10000))
        throw std::runtime_error("cannot start /usr/bin/python3");
    python.write(input.data(), qint64(input.size()));
    // Closing standard input gives the script end of file after the input, so a script that reads
    // all of it can finish.
    python.closeWriteChannel();
    if (!python.waitForFinished(60000)) {
        python.kill();
        // Waits after killing so the process is reaped before the exception leaves.
        python.waitForFinished();
        throw std::runtime_error("python3 did not finish within 60 seconds");
    }
    // A crash, meaning an abnormal exit, fails just like a nonzero exit code.
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        throw std::runtime_error("python3 failed: " + python.readAllStandardError().toStdString());
    const QByteArray output = python.readAllStandardOutput();
    return std::string(output.constData(), std::size_t(output.size()));
}

} // namespace

std::string runPython(const std::string &script, const std::string &input, const QStringList &arguments)
{
    // With -c, the arguments that follow the code become sys.argv[1:].
    return runPythonWith(QStringList{"-c", QString::fromStdString(script)} + arguments, input);
}

std::string runPythonScript(const std::string &path, const QStringList &arguments, const std::string &input)
{
    return runPythonWith(QStringList{QString::fromStdString(path)} + arguments, input);
}
