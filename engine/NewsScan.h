#pragma once

#include "engine/nntp/NntpClient.h"

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class EngineLog;

// The server will not let this client read (RFC 4643 2.3: 480 login wanted, 481 login refused,
// 502 no permission): no group can be scanned.
class ReadingRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a scan reads of each article: the whole header (one HEAD per article), or the chosen
// fields of the overview.
struct ScanFields {
    bool fullHeader = false;
    bool subject = false;
    bool sender = false;
    bool organization = false;
};

// Article numbers from first to last, both included.
struct ArticleRange {
    long long first = 0;
    long long last = 0;
};

// A group as GROUP announces it (RFC 3977 6.1.1).
struct GroupNumbers {
    long long count = 0;
    long long first = 0;
    long long last = 0;
};

// An article of the scanned range as the server describes it, with the text the terms are
// matched against.
struct ScannedArticle {
    long long number = 0;
    QByteArray messageId;
    QString subject;
    QString text;
};

// An article fetched whole for mailing.
struct FetchedArticle {
    enum class Status {
        Fetched,
        Gone, // 423 or 430: expired or cancelled since the scan
        Refused, // any other answer: worth asking again at the next pass
    };
    Status status = Status::Refused;
    NntpReply reply;
    std::vector<std::string> lines; // Windows-1252
};

// The news side of a pass: one reader session with the news server that selects groups, scans
// a range of articles and fetches articles, and says what the server said. Overview mode asks
// for a chunk of the range with one OVER (and one HDR Organization when that field is read)
// and falls back to the older XOVER and XHDR; full-header mode pipelines HEADs. Every wait is
// bounded by the client's limits; NntpError means the session is lost, ReadingRefused that the
// server will let no group be read.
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

    // Connects and returns the greeting.
    NntpReply connectToServer();
    // MODE READER (RFC 3977 5.3), after a greeting of 200 or 201.
    void startReading();
    // GROUP; nothing (and a log line) when the group cannot be read.
    std::optional<GroupNumbers> selectGroup(const std::string &group);
    // Hands each article of the range in the selected group to onArticle, in order.
    void scan(ArticleRange range, const std::function<void(const ScannedArticle &)> &onArticle);
    FetchedArticle fetchArticle(long long number);
    // QUIT, when the connection still stands.
    void quit();

private:
    void scanOverview(ArticleRange range, const std::function<void(const ScannedArticle &)> &onArticle);
    void scanHeads(ArticleRange range, const std::function<void(const ScannedArticle &)> &onArticle);
    void stopIfAsked() const;

    NntpClient m_nntp;
    ScanFields m_fields;
    EngineLog &m_log;
    std::function<bool()> m_shouldStop;
    QString m_group; // the selected group, for log lines

    // Server capabilities learnt on the way
    bool m_useXover = false;
    bool m_useXhdr = false;
};
