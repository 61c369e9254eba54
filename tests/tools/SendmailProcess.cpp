#include "tests/tools/SendmailProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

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
    if (!tool.waitForFinished(60000)) {
        tool.kill();
        tool.waitForFinished();
    }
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
