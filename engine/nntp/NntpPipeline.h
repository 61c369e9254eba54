#pragma once

#include "engine/nntp/NntpClient.h"
#include "engine/nntp/ScanPlan.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The numbers of several groups, in the order asked; nothing for a group that cannot be read.
using GroupNumbersList = std::vector<std::optional<GroupNumbers>>;

// The commands of a reading session in flight, and what their replies mean: it alone sends the
// scan's commands and reads their replies, in order, a window of them in flight (RFC 3977 3.5).
// A command that needs a group selects it first when the server will have another selected, and
// what was asked of a group whose GROUP was refused is dropped. A chunk of an overview is asked
// with one OVER (and a HDR for each field the overview lacks that is read: Organization,
// Newsgroups), falling back to the older
// XOVER and XHDR; full-header mode learns the chunk's article numbers with LISTGROUP and
// pipelines a HEAD for each. A chunk's overview lines are taken in the order of their numbers,
// whatever order they came in, each number once; lines outside the chunk are ignored.
//
// An article that does not come within the reply limit never holds the others: it waits (pending)
// for a later pass, and the session is opened again for the rest.
//
// A 480 to any command, pipelined ones too, logs in with the client's login, after the replies
// still unanswered are read and dropped, and what they answered is asked for again. With no
// login to be had, a 480 to an article ends its group's fetch (the matches wait), and one to
// anything else ends the reading. Every wait
// is bounded by the client's limits; NntpError means the session is lost, ReadingRefused that
// the server will let no group be read.
class NntpPipeline {
public:
    using ArticleHandler = std::function<void(const ScannedArticle &)>;
    using LogLine = std::function<void(const QString &)>;

    // `selected` is the session's: the group the server has selected, when it is known.
    NntpPipeline(NntpClient &nntp, std::optional<std::string> &selected, ScanFields fields, LogLine log);

    // Commands in flight at once; 1 sends one command at a time and waits for its reply, as a
    // client without pipelining does.
    void setWindow(std::size_t commands) { m_window = std::max<std::size_t>(1, commands); }
    std::size_t window() const { return m_window; }
    // Opens the session again (connects, greets and starts reading), after an article that did
    // not come within the reply limit; without, such an article ends the session.
    void setReopen(std::function<void()> reopen) { m_reopen = std::move(reopen); }
    // What the server understands, as its capabilities say and its replies teach.
    ServerChoices &server() { return m_server; }

    // GROUP for each group, all in flight at once; the last group that could be read stays
    // selected. Nothing (and a log line) for a group that cannot be read.
    GroupNumbersList selectGroups(const std::vector<std::string> &groups);
    // Hands each article of the range in the selected group to onArticle, in order, and
    // returns the last number scanned: range.last, or the number before an article whose
    // HEAD the server refused, which ends the scan (and is logged).
    long long scan(ArticleRange range, const ArticleHandler &onArticle);
    // Sends what the plan asks, and tells it what came back, until it asks for nothing more.
    void run(ScanPlan &plan);
    // The group whose replies are being read, or was last (for log lines).
    const std::string &currentGroup() const { return m_groupName; }

private:
    // A request of the plan in flight, with the GROUP before it when one was sent.
    struct InFlight {
        ScanPlan::Request request;
        bool select = false;
    };
    // What the replies to a chunk ask of the scan.
    enum class ChunkOutcome { Read, AskAgain, LogIn };
    struct ChunkResult {
        ChunkOutcome outcome = ChunkOutcome::Read;
        long long last = 0; // Read: up to where the chunk was read
        bool found = false; // Read: it held articles
        NntpReply reply; // LogIn: the 480
    };

    // The run's steps.
    void scanAlone(ScanPlan::GroupId group);
    void topUp();
    void send(const ScanPlan::Request &request, QList<QByteArray> &commands);
    void readNext();
    void read(const InFlight &asked, const ScanPlan::GroupRequest &request, const std::optional<GroupNumbers> &numbers);
    void read(const InFlight &asked, const ScanPlan::ChunkRequest &request, const std::optional<GroupNumbers> &numbers);
    void read(const InFlight &asked, const ScanPlan::ArticleRequest &request,
              const std::optional<GroupNumbers> &numbers);
    // The 480 of `asked`, whose replies are all read: everything still in flight is read and
    // dropped, and asked for again after the login, each kind in the order it was asked.
    void askAgainAfterLogin(const InFlight &asked, const NntpReply &reply);
    // Reads and drops the replies of `asked` after its GROUP's.
    void skipAfterGroup(const InFlight &asked);
    std::size_t commandsOf(const InFlight &asked) const;

    // The replies' meaning (NntpPipelineReplies.cpp).
    void setCurrentGroup(const std::string &group);
    // The numbers in a GROUP reply, or nothing (and a log line); the group is then selected.
    std::optional<GroupNumbers> groupReply(const std::string &group, const NntpReply &reply);
    long long scanOverview(ArticleRange range, const ArticleHandler &onArticle);
    // Reads the replies to a chunk's commands and hands over its articles; with others in
    // flight after them, nothing is sent.
    ChunkResult readChunk(ArticleRange chunk, const OverviewCommands &ask, const ArticleHandler &onArticle,
                          bool othersInFlight);
    // A field's values in a chunk, by article number, from a HDR or XHDR reply already read.
    QHash<long long, QByteArray> readHdrValues(ArticleRange chunk);
    // The server refused HDR and XHDR for the field: it is asked for no more.
    void logHdrRefused(HdrField field, const NntpReply &reply);
    long long scanHeads(ArticleRange range, const ArticleHandler &onArticle);
    // The chunk's article numbers by LISTGROUP, or every number when the server cannot list;
    // at most ScanPlan::chunkArticles of them, the lowest.
    std::vector<long long> articleNumbers(ArticleRange chunk);
    // The rest of an article whose reply was read: its lines after a 220, what it is otherwise.
    void readArticle(FetchedArticle &article);
    // An article whose reply did not come whole within the limit: it waits for a later pass,
    // and what was in flight behind it is asked for again on a new connection.
    void articleTimedOut(const ScanPlan::ArticleRequest &request, const NntpTimeout &timeout);
    // Whether a 480 can be answered with a login: one is stored, and none was sent yet.
    bool canLogIn() const;
    // A 480 to an article with no login to be had: the group's other articles are not asked
    // for, and each is answered with the 480; said once for the group.
    void endFetch(ScanPlan::GroupId group, const NntpReply &reply);
    // Logs in after a 480, for the command to be sent again; ReadingRefused when no login is
    // possible, it was refused, or the server asks again after one.
    void logInAfter(const NntpReply &reply);
    // Reads a reply that is not wanted, and its block when it announces one; a GROUP's reply
    // still selects its group.
    void skipReply(const std::optional<std::string> &group = std::nullopt);
    void stopIfAsked() const;

    NntpClient &m_nntp;
    std::optional<std::string> &m_selected;
    ScanFields m_fields;
    LogLine m_log;
    std::function<void()> m_reopen;
    std::size_t m_window = 100;
    ServerChoices m_server;
    std::string m_groupName; // the group being scanned
    QString m_group; // the same, for log lines

    // A run's state
    ScanPlan *m_plan = nullptr;
    std::deque<InFlight> m_inFlight;
    std::size_t m_commandsInFlight = 0;
    // The group the server will have selected once everything sent is answered; nothing when
    // a refused GROUP leaves it unknown.
    std::optional<std::string> m_selectedAfterSent;
    // The reply that refused the group of the replies being read, until the next GROUP.
    std::optional<NntpReply> m_refusal;
    // The groups whose articles the server would send only after a login there is none for.
    std::set<ScanPlan::GroupId> m_fetchEnded;
};
