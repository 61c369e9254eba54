/*
 * Shared helpers for the engine tests: they write config.txt in the setup window's layout, start
 * vorpa-filter in the working directory, read its log and find an unused loopback port. Tests
 * either call runEngine, which waits for the engine to end, or build their own QProcess through
 * prepareEngine, so both get the same program, directory and HOME.
 */
#include "tests/engine/EngineRun.h"

#include "config/AnsiText.h"
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QThread>

#include <stdexcept>

namespace {

std::string ansi(const std::string &utf8)
{
    return toAnsi(QString::fromStdString(utf8)).value();
}

} // namespace

void EngineConfig::write(const std::filesystem::path &file) const
{
    std::string text;
    auto entry = [&](const char *key, const std::string &value) {
        // Each setting is a key line, a value line and a blank line: entry("#TIJD", "0") adds
        // "#TIJD\r\n0\r\n\r\n".
        text += std::string(key) + "\r\n" + ansi(value) + "\r\n\r\n";
    };
    auto flag = [](bool on) { return std::string(on ? "TRUE" : "FALSE"); };
    entry("#NNTP", nntp);
    entry("#SMTP", smtp);
    entry("#EMAIL", email);
    entry("#CONSTART", flag(connectAtStart));
    entry("#EENHEID", unit);
    entry("#TIJD", amount);
    entry("#HEADNUM", headnum);
    entry("#FULLHEAD", flag(fullHeader));
    entry("#HEADSUBJECT", flag(subject));
    entry("#HEADSENDER", flag(sender));
    entry("#HEADORG", flag(organization));
    entry("#HAEDCASE", flag(caseSensitive));
    // The #FILTER section is left out entirely when there are no general terms.
    if (!generalTerms.empty()) {
        text += "#FILTER\r\n";
        for (const std::string &term : generalTerms)
            text += ansi(term) + "\r\n";
        text += "\r\n";
    }
    for (const auto &[name, terms] : groups) {
        // The group name goes in as given; only its terms are converted to Windows-1252.
        text += "#GROUP\r\n" + name + "\r\n";
        for (const std::string &term : terms)
            text += ansi(term) + "\r\n";
        text += "\r\n";
    }
    TempDir::writeFile(file, text);
}

void prepareEngine(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), QDir::currentPath());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QDir::currentPath());
    process.setProgram(QStringLiteral(VORPA_FILTER_PROGRAM));
    process.setArguments(arguments);
}

EngineResult runEngine(const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    prepareEngine(process, arguments);
    process.start();
    // On timeout the engine is killed and reaped, and the throw fails the test instead of
    // returning partial output.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error("vorpa-filter did not end in time");
    }
    // An engine that crashed or was killed reports -1 rather than its exit code.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

std::string engineLog()
{
    QFile file(QStringLiteral("logfile.txt"));
    // A log not yet written reads as empty, so waitForLog keeps polling.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromAnsi(file.readAll().toStdString()).toStdString();
}

bool waitForLog(const std::string &text, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (engineLog().find(text) == std::string::npos) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

std::uint16_t closedPort()
{
    QTcpServer server;
    // Port 0 lets the system pick a free port, which nothing listens on once the server is
    // destroyed on return.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
