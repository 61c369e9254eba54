#pragma once

#include "engine/nntp/NntpCapabilities.h"
#include "engine/nntp/NntpClient.h"
#include "engine/nntp/NntpPipeline.h"
#include "engine/nntp/NntpSession.h"
#include "engine/nntp/ScanListener.h"

#include <QList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class EngineLog;

// The news side of a pass: one reader session with the news server, whose commands and replies
// go through one NntpPipeline. What the server can do comes from its CAPABILITIES when it
// answers them; the session opens through NntpSession. A login is sent up front when there is
// one for the host, for servers that show some groups only to a login (a refused one is
// logged, and a new session reads without it; a later 480 ends the pass with the refusal, for
// the password is sent once a pass).
// Every wait is bounded by the client's limits; NntpError means the session is lost,
// ReadingRefused that the server will let no group be read.
class NewsScan {
public:
    NewsScan(const NntpServerAddress &server, const NntpClient::Limits &limits, ScanFields fields, EngineLog &log);
    ~NewsScan();
    NewsScan(const NewsScan &) = delete;
    NewsScan &operator=(const NewsScan &) = delete;

    // Called while waiting and between steps; returning true ends the session with
    // NntpError("stopped").
    void setShouldStop(std::function<bool()> shouldStop);
    void addCaCertificates(const QList<QSslCertificate> &certificates);
    // The certificate the user trusts for the server (NntpClient::trustCertificate).
    void trustCertificate(const QByteArray &sha256) { m_nntp.trustCertificate(sha256); }

    // Connects and returns the greeting.
    NntpReply connectToServer();
    // The rest of the opening after a greeting of 200 or 201 (NntpSession::startReading):
    // MODE READER, CAPABILITIES, the stored login, and COMPRESS DEFLATE when the server offers
    // it and compression is on, and LIST OVERVIEW.FMT when a term looks in Newsgroups;
    // ReadingRefused when the server will not let this client read.
    void startReading();
    // Whether COMPRESS DEFLATE is used when offered (on unless switched off).
    void setCompression(bool on);
    // Commands in flight at once (RFC 3977 3.5); 1 sends one command at a time and waits for
    // its reply, as a client without pipelining does.
    void setWindow(std::size_t commands) { m_pipeline.setWindow(commands); }

    // Reads the numbers of the groups, scans each as soon as its numbers are read and fetches
    // what the listener asks for, in one stream of commands (ScanPlan says in which order);
    // then the groups the listener names next, until it names none.
    void scanGroups(const std::vector<std::string> &groups, ScanListener &listener);
    // The group whose replies are being read, or was last (for log lines).
    const std::string &currentGroup() const { return m_pipeline.currentGroup(); }
    // QUIT, when the connection still stands.
    void quit();

private:
    // A plan of the session's groups for the listener, as the window allows.
    ScanPlan planFor(ScanListener &listener);
    // Whether the server's overview holds Xref, where a scan that looks in Newsgroups finds
    // the article's groups (LIST OVERVIEW.FMT).
    void readOverviewFormat();
    // The opening's steps in the log, in the pass's words.
    void logSessionStep(NntpSession::Step step, const NntpReply &reply);

    NntpClient m_nntp;
    ScanFields m_fields;
    EngineLog &m_log;
    NntpSession m_session; // the opening of m_nntp's session
    std::optional<std::string> m_selected; // the group the server has selected
    NntpPipeline m_pipeline; // what the server can do, from its list and learnt on the way
};
