#pragma once

#include "engine/ArticleMailer.h"
#include "engine/nntp/NntpClient.h"

#include <QSslCertificate>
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
    QString listGroupsFile; // list the groups of this settings file's news server (GroupListing.h)
    QString checkFile; // --check FILE: connect to the servers of the settings in FILE, step by step
    bool sendTestMail = false; // with --check: also mail a short test message to the user's address

    // The limits on the servers' waits that --timeout sets, or the built-in ones.
    NntpClient::Limits nntpLimits() const;
    ArticleMailer::Limits mailLimits() const;
    // The certificates of --ca-file, or none.
    QList<QSslCertificate> caCertificates() const;
};

// What the command line asks for: options to run with, or text to print and a status to end
// with (--help, --version, a usage error).
struct ParsedCommandLine {
    std::optional<EngineOptions> options;
    QString output;
    int exitStatus = 0;
};

ParsedCommandLine parseCommandLine(const QStringList &arguments);
