#pragma once

#include "engine/ArticleChunks.h"
#include "engine/nntp/NntpCapabilities.h"
#include "engine/nntp/NntpClient.h"
#include "engine/nntp/NntpSession.h"
#include "mail/PackedLines.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class EngineLog;

// The server will not let this client read (RFC 4643 2.3: 480 login wanted, 481 login refused,
// 502 no permission): no group can be scanned.
// What() is the server's reply; when() says whether it answered the login or the reading.
class ReadingRefused : public std::runtime_error {
public:
    enum class When { Reading, LogIn };

    using std::runtime_error::runtime_error;
    ReadingRefused(const std::string &reply, When when)
        : std::runtime_error(reply)
        , m_when(when)
    {
    }

    When when() const { return m_when; }

private:
    When m_when = When::Reading;
};

// What a scan reads of each article: the whole header (one HEAD per article), or the chosen
// fields of the overview.
struct ScanFields {
    bool fullHeader = false;
    bool subject = false;
    bool sender = false;
    bool organization = false;
};

// A group as GROUP announces it (RFC 3977 6.1.1).
struct GroupNumbers {
    long long count = 0;
    long long first = 0;
    long long last = 0;

    // An empty group's numbers say nothing about the articles it had: "211 0 0 0" is as
    // right as "211 0 4712 4711" (RFC 3977 6.1.1.2).
    bool empty() const { return count <= 0 || last < first || last <= 0; }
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
    PackedLines text; // UTF-8
    bool cut = false; // longer than the client's maxBlockBytes: the text holds its beginning
};

// The numbers of several groups, in the order asked; nothing for a group that cannot be read.
using GroupNumbersList = std::vector<std::optional<GroupNumbers>>;

// A group for NewsScan::scanGroups: its range (none when first > last: nothing is scanned),
// what takes its articles, and what fetches and takes its matches. scannedUpTo is set before
// onScanned is called: the last number scanned, as NewsScan::scan returns it, or nothing when the
// group could not be selected again (logged) or its range is empty.
struct GroupScan {
    std::string group;
    ArticleRange range;
    std::function<void(const ScannedArticle &)> onArticle;
    // Once the scan of the group ended: the numbers of the group's articles to fetch, in order.
    std::function<std::vector<long long>(const GroupScan &)> onScanned;
    // Each fetched article, with its index in what onScanned returned.
    std::function<void(std::size_t, FetchedArticle &)> onFetched;
    std::optional<long long> scannedUpTo;
};

// Groups for NewsScan::scanGroups: their scans, and the groups whose numbers are to come along
// with them, for the next batch.
struct ScanBatch {
    std::vector<GroupScan> scans;
    std::vector<std::string> nextGroups;
};

// What NewsScan::scanGroups asks as the numbers of a batch's nextGroups are read, in order.
struct NextGroups {
    // The scan of the next group at `index`, given what GROUP said of it (nothing when it
    // cannot be read); nothing when it is not to be scanned.
    std::function<std::optional<GroupScan>(std::size_t index, const std::optional<GroupNumbers> &numbers)> scanOf;
    // Once the last of them is read: the groups whose numbers are to come next.
    std::function<std::vector<std::string>()> following;
};

// The news side of a pass: one reader session with the news server that selects groups, scans
// ranges of articles, fetches the articles asked for, and says what the server said. What the
// server can do comes from its CAPABILITIES when it answers them. Commands go out pipelined, a
// window of them in flight, the replies read in order; a command that needs a group selects it
// first when the server will have another selected, and what was asked of a group whose GROUP
// was refused is dropped. Overview mode asks for a chunk of the range with one OVER (and one
// HDR Organization when that field is read) and falls back to the older XOVER and XHDR;
// full-header mode learns the chunk's article numbers with LISTGROUP and pipelines a HEAD for
// each. A chunk that held no article is followed by one twice as wide, so a gap of millions of
// numbers costs a few commands; no chunk hands over more than a fixed number of articles, and
// lines outside the chunk or out of order are ignored.
//
// A 480 to any command, pipelined ones too, logs in with the keyring's or ~/.netrc's login and
// sends everything still unanswered again; a login is also sent up front when there is one for
// the host, for servers that show some groups only to a login (a refused one is logged, and a
// new session reads without it; a later 480 ends the pass with the refusal, for the password is
// sent once a pass). The session opens through NntpSession. Every wait is bounded by the
// client's limits; NntpError means the session is lost, ReadingRefused that the server will let
// no group be read.
class NewsScan {
public:
    using ArticleHandler = std::function<void(const ScannedArticle &)>;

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
    // it and compression is on; ReadingRefused when the server will not let this client read.
    void startReading();
    // Whether COMPRESS DEFLATE is used when offered (on unless switched off).
    void setCompression(bool on);
    // Commands in flight at once (RFC 3977 3.5); 1 sends one command at a time and waits for
    // its reply, as a client without pipelining does.
    void setWindow(std::size_t commands) { m_window = std::max<std::size_t>(1, commands); }

    // GROUP; nothing (and a log line) when the group cannot be read.
    std::optional<GroupNumbers> selectGroup(const std::string &group);
    // GROUP for each group, all in flight at once; the last group that could be read stays
    // selected.
    GroupNumbersList selectGroups(const std::vector<std::string> &groups);
    // Hands each article of the range in the selected group to onArticle, in order, and
    // returns the last number scanned: range.last, or the number before an article whose
    // HEAD the server refused, which ends the scan (and is logged).
    long long scan(ArticleRange range, const ArticleHandler &onArticle);
    // Scans the batch's groups as scan() does, each selected again, and fetches what each
    // group's onScanned asks for, in one stream of commands: in overview mode the groups'
    // overview chunks are asked for some twenty thousand articles ahead of the replies read,
    // and a group's articles as soon as its scan ends, so that they come back while the later
    // groups' overviews are still on the way. The GROUPs of the batch's nextGroups go out behind
    // its first chunks, and each next group's scan joins the stream as soon as its numbers are
    // read, appended to batch.scans; then the groups `next` says follow, until there are none.
    void scanGroups(ScanBatch &batch, const NextGroups &next = {});
    // The group whose replies are being read, or was last (for log lines).
    const std::string &currentGroup() const { return m_groupName; }
    // QUIT, when the connection still stands.
    void quit();

private:
    class Stream;

    // Articles asked for with one OVER, HDR or LISTGROUP command, and the most one chunk hands
    // over.
    static constexpr long long overviewChunk = 10000;

    // What one chunk's overview was asked with, so that its replies are read as they were
    // asked for even when later replies change the client's choices.
    struct ChunkAsk {
        bool organization = false;
        bool xhdr = false;
        bool xover = false;
    };
    // What the replies to a chunk ask of the scan.
    enum class ChunkOutcome { Read, AskAgain, LogIn };

    long long scanOverview(ArticleRange range, const ArticleHandler &onArticle);
    // The chunks left of a group's range, one after the other.
    void scanChunks(ArticleChunks &chunks, const ArticleHandler &onArticle);
    ChunkAsk chunkAsk() const;
    // HDR (when the organization is read) and OVER for the chunk.
    void appendChunkCommands(QList<QByteArray> &commands, ArticleRange chunk, ChunkAsk ask) const;
    // Reads the replies to a chunk's commands and hands over its articles; with others in
    // flight after them, nothing is sent. LogIn leaves `reply` with the 480.
    ChunkOutcome readChunk(ArticleChunks &chunks, ChunkAsk ask, const ArticleHandler &onArticle, bool othersInFlight,
                           NntpReply &reply);
    // The numbers in a GROUP reply, or nothing (and a log line); the group is then selected.
    std::optional<GroupNumbers> groupReply(const std::string &group, const NntpReply &reply);
    void setCurrentGroup(const std::string &group);
    long long scanHeads(ArticleRange range, const ArticleHandler &onArticle);
    // The rest of an article whose reply was read: its lines after a 220, what it is otherwise.
    void readArticle(FetchedArticle &article);
    // The organizations of a chunk, from a HDR or XHDR reply already read.
    QHash<long long, QByteArray> readOrganizations(ArticleRange chunk);
    // The chunk's article numbers by LISTGROUP, or every number when the server cannot list;
    // at most overviewChunk of them, the lowest.
    std::vector<long long> articleNumbers(ArticleRange chunk);
    // Logs in after a 480, for the command to be sent again; ReadingRefused when no login is
    // possible, it was refused, or the server asks again after one.
    void logInAfter(const NntpReply &reply);
    // Reads a reply that is not wanted, and its block when it announces one; a GROUP's reply
    // still selects its group.
    void skipReply(const std::optional<std::string> &group = std::nullopt);
    void logNoOrganization(const NntpReply &reply);
    // The opening's steps in the log, in the pass's words.
    void logSessionStep(NntpSession::Step step, const NntpReply &reply);
    void stopIfAsked() const;

    NntpClient m_nntp;
    ScanFields m_fields;
    EngineLog &m_log;
    NntpSession m_session; // the opening of m_nntp's session
    std::function<bool()> m_shouldStop;
    std::size_t m_window = 100;
    std::string m_groupName; // the group being scanned
    QString m_group; // the same, for log lines
    std::optional<std::string> m_selected; // the group the server has selected

    // Server capabilities, from its list (when it answers CAPABILITIES, handed over by
    // m_session) and learnt on the way
    std::optional<NntpCapabilities> m_capabilities;
    bool m_useXover = false;
    bool m_useXhdr = false;
    bool m_listgroupRanges = true;
    bool m_noOrganization = false; // HDR and XHDR refused: logged once, no longer asked
};
