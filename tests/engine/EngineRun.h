#pragma once

#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// config.txt as the setup window writes it; texts are given in UTF-8 and stored as
// Windows-1252.
struct EngineConfig {
    std::string nntp;
    std::string smtp;
    std::string email = "me@example.test";
    bool connectAtStart = true;
    std::string unit = "Minutes";
    std::string amount = "0";
    std::string headnum = "0";
    bool fullHeader = false;
    bool subject = true;
    bool sender = false;
    bool organization = false;
    bool caseSensitive = false;
    std::vector<std::string> generalTerms;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;

    // config.txt of the working directory, or `file`.
    void write(const std::filesystem::path &file = "config.txt") const;
};

struct EngineResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// vorpa-filter in the working directory with HOME there too (for ~/.netrc), ended after
// timeoutMs at the latest.
EngineResult runEngine(const QStringList &arguments, int timeoutMs = 60000);
void prepareEngine(QProcess &process, const QStringList &arguments);

// logfile.txt of the working directory in UTF-8, or empty.
std::string engineLog();

// Waits (at most timeoutMs) until logfile.txt holds text.
bool waitForLog(const std::string &text, int timeoutMs = 20000);

// A loopback port on which nothing listens.
std::uint16_t closedPort();
