/*
 * Starts vorpa-sendmail as a child process for the tests. runTool feeds it input, bounds how long
 * it may run and returns its exit code and output. lookAfterLogin runs it against a scripted
 * server that accepts one AUTH PLAIN login and then stops answering. While the tool is held there,
 * a caller's function can inspect the live process.
 */
#include "tests/tools/SendmailProcess.h"

#include "tests/support/MailRecorder.h"
#include "tests/support/ScriptedLineServer.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

// When inputFile is given it becomes standard input and `input` is ignored. Otherwise `input` goes
// down a pipe, which is then closed so the tool sees the end of its input.
ToolResult runTool(const QStringList &arguments, const std::string &input, const QString &inputFile,
                   const QProcessEnvironment &environment, const QString &program)
{
    QProcess tool;
    tool.setProcessEnvironment(environment);
    if (!inputFile.isEmpty())
        tool.setStandardInputFile(inputFile);
    tool.start(program.isEmpty() ? QString(VORPA_SENDMAIL_PROGRAM) : program, arguments);
    EXPECT_TRUE(tool.waitForStarted(10000));
    if (inputFile.isEmpty()) {
        tool.write(input.data(), qint64(input.size()));
        tool.closeWriteChannel();
    }
    // A tool still running after 60 s is killed and reaped, so its result reports a crash.
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
    }
    // Any abnormal exit, including that kill, gives exit code -1 instead of the code QProcess
    // keeps.
    return {tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            tool.readAllStandardOutput().toStdString(), tool.readAllStandardError().toStdString()};
}

QStringList toArguments(std::initializer_list<std::string> list)
{
    QStringList arguments;
    for (const std::string &argument : list)
        arguments << QString::fromStdString(argument);
    return arguments;
}

std::string lookAfterLogin(const std::string &password, const QStringList &arguments,
                           const QProcessEnvironment &environment, const std::function<std::string(qint64 pid)> &look)
{
    // The script moves on past AUTH PLAIN only when the tool sends exactly this base64 built from
    // bob and `password`.
    const std::string credentials =
        QByteArray("\0bob\0" + QByteArray::fromStdString(password)).toBase64().toStdString();
    ScriptedLineServer server({"S: 220 ready", "C: EHLO " + qualifiedHeloName(), "S: 250-sink\r\n250 AUTH PLAIN",
                               "C: AUTH PLAIN " + credentials, "S: 235 2.7.0 accepted",
                               "C: MAIL FROM:<ann@example.org>"});
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(VORPA_SENDMAIL_PROGRAM, toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f",
                                                    "ann@example.org", "-t", "bob@example.org", "--user", "bob"})
                                           + arguments);
    EXPECT_TRUE(tool.waitForStarted(10000));
    const bool loggedIn = server.waitForScript();
    // `look` runs only after the script has been played through; if the login never came, the
    // result stays empty.
    std::string seen = loggedIn ? look(tool.processId()) : std::string();
    // The server never answers MAIL FROM, so the tool cannot finish on its own and is killed.
    tool.kill();
    tool.waitForFinished(10000);
    return seen;
}
