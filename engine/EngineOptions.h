#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The command line of vorpa-filter. Started with no arguments (as the setup window starts it)
// the engine stays running and makes its passes on the schedule of config.txt.
struct EngineOptions {
    bool once = false; // one pass, then end (for cron or a systemd timer)
    bool dryRun = false; // scan and log, print what would be mailed; mail nothing, move no mark
    QString caFile; // PEM certificates to trust for nntps://, smtp:// and smtps:// besides the system's
    int timeoutSeconds = 0; // the limit on every connect and reply; 0: the built-in limits
    bool noCompression = false; // no COMPRESS DEFLATE, for news servers that get it wrong
    bool stopRunning = false; // end the engine running in this directory, and wait until it has
};

// What the command line asks for: options to run with, or text to print and a status to end
// with (--help, --version, a usage error).
struct ParsedCommandLine {
    std::optional<EngineOptions> options;
    QString output;
    int exitStatus = 0;
};

ParsedCommandLine parseCommandLine(const QStringList &arguments);
