#pragma once

#include "engine/EngineOptions.h"
#include "engine/nntp/NntpClient.h"
#include "enginefiles/ServerGroupList.h"

#include <QByteArray>
#include <QHash>

#include <cstdio>

// vorpa-filter --list-groups FILE: the news server of the settings FILE lists its groups (LIST
// ACTIVE, RFC 3977 7.6.3) and their descriptions (LIST NEWSGROUPS, 7.6.6; a server without
// them leaves the descriptions empty), and the list replaces vorpa-groups.txt of the working
// directory whole (ServerGroupList.h). Each step is a line on standard output as it happens,
// the groups received every few thousand:
//
//   connecting to news.example.net:563 (TLS)
//   connected: 200 news.example.net ready
//   groups received: 5000
//   groups received: 8123
//   descriptions received: 8001
//   written: 8123 groups to vorpa-groups.txt
//
// A failure is one line on standard error. A certificate that was not trusted is told first on a
// line of its own on standard output (ServerCertificate.h), which the window reads to offer it
// for trust:
//
//   certificate of news.example.net:563: for "news.example.net", issued by ... not trusted: self-signed
//
// The session opens as a pass's does (NntpSession): MODE READER, CAPABILITIES, and the login of
// the keyring or ~/.netrc when either has one for the host, else when the server asks; the TLS
// options are those of a pass, and the certificates the user trusts are
// those of the working directory (TrustedCertificates.h).
class GroupListing {
public:
    // The exit statuses.
    static constexpr int listed = 0;
    static constexpr int serverFailed = 1; // no connection, no login, or no list
    static constexpr int unusable = 2; // the settings name no usable server, or the list cannot be saved

    // Lines of progress go to out, the failure to err.
    GroupListing(const EngineOptions &options, std::FILE *out = stdout, std::FILE *err = stderr);

    int run();

private:
    void progress(const QString &line) const;
    int fail(int status, const QString &line) const;
    // Each group's place in list.groups, by name.
    using GroupIndexes = QHash<QByteArray, qsizetype>;

    // The groups of LIST ACTIVE, each name once.
    void readGroups(NntpClient &nntp, ServerGroupList &list, GroupIndexes &indexes);
    void readDescriptions(NntpClient &nntp, ServerGroupList &list, const GroupIndexes &indexes);

    const EngineOptions &m_options;
    std::FILE *m_out;
    std::FILE *m_err;
};
