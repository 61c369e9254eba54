#include "tests/tools/SendmailProcess.h"

#include "tests/support/MailRecorder.h"
#include "tests/support/ScriptedLineServer.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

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

std::string processMemory(qint64 pid)
{
    constexpr unsigned long long largestRegion = 1ULL << 30;
    std::string bytes;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::ifstream memory("/proc/" + std::to_string(pid) + "/mem", std::ios::binary);
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, permissions) != 3 || permissions[0] != 'r'
            || end - start > largestRegion)
            continue;
        std::string region(end - start, '\0');
        memory.clear();
        memory.seekg(std::streamoff(start));
        memory.read(region.data(), std::streamsize(region.size()));
        bytes.append(region.data(), std::size_t(memory.gcount()));
    }
    return bytes;
}

std::string lookAfterLogin(const std::string &password, const QStringList &arguments,
                           const QProcessEnvironment &environment, const std::function<std::string(qint64 pid)> &look)
{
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
    std::string seen = loggedIn ? look(tool.processId()) : std::string();
    tool.kill();
    tool.waitForFinished(10000);
    return seen;
}
