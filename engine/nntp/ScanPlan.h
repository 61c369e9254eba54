#pragma once

#include "engine/nntp/ArticleChunks.h"
#include "engine/nntp/ScanListener.h"

#include <QByteArray>
#include <QList>

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A header field the overview lacks, read with HDR (or XHDR) beside a chunk's overview
// (RFC 3977 8.5), by its index in hdrFields.
enum class HdrField { Organization, Newsgroups };
inline constexpr std::array<HdrField, 2> hdrFields = {HdrField::Organization, HdrField::Newsgroups};
// The field's header name, as HDR asks for it.
const char *hdrFieldName(HdrField field);

// The commands one chunk of a group's overview is asked with, kept with it so that its replies
// are read as they were asked for even when later replies change the choices.
struct OverviewCommands {
    std::array<bool, hdrFields.size()> hdr{}; // by HdrField: HDR (or XHDR) before the overview
    bool xhdr = false;
    bool xover = false;

    bool asks(HdrField field) const { return hdr[std::size_t(field)]; }
};

// A range as a command writes it: "first-last" (RFC 3977 8.3.1).
QByteArray rangeText(ArticleRange range);
// The commands of a chunk's overview: HDR for each field it asks (in the order of hdrFields)
// and OVER, or their older names XHDR and XOVER (RFC 2980), in one write: the fields come back
// first.
void appendChunkCommands(QList<QByteArray> &commands, ArticleRange chunk, const OverviewCommands &ask);

// What the server was found to understand: from its list of capabilities, or learnt by trial
// from its replies, once for the session.
struct ServerChoices {
    bool xover = false; // XOVER (RFC 2980 2.8) in place of OVER
    bool xhdr = false; // XHDR (RFC 2980 2.6) in place of HDR
    // By HdrField: HDR and XHDR refused the field, which is no longer asked for.
    std::array<bool, hdrFields.size()> hdrRefused{};
    bool listgroupRanges = true; // LISTGROUP takes a range (RFC 3977 6.1.2)
    // The overview's commands are known to work: the server listed its capabilities, or
    // answered a chunk's. Until then one chunk at a time learns them, so that no chunk is
    // asked twice.
    bool overviewKnown = false;
    // The overview holds Xref (LIST OVERVIEW.FMT, RFC 3977 8.4): the groups come from it.
    bool overviewXref = false;

    // The commands a chunk of the overview is asked with now.
    OverviewCommands overviewCommands(const ScanFields &fields) const
    {
        OverviewCommands ask{{}, xhdr, xover};
        ask.hdr[std::size_t(HdrField::Organization)] = fields.readsOrganization()
                                                       && !hdrRefused[std::size_t(HdrField::Organization)];
        ask.hdr[std::size_t(HdrField::Newsgroups)] = fields.newsgroupsForTerms && !overviewXref
                                                     && !hdrRefused[std::size_t(HdrField::Newsgroups)];
        return ask;
    }
};

// What a scan asks of the server next, decided from the groups, their ranges and what the
// server understands, with no socket: the numbers of groups (GROUP), the chunks of their
// overviews, and once a group's scan ended, the articles its listener asks to fetch. Articles
// go first, then chunks while fewer than articlesInFlight overview lines are asked for and
// unread (one at a time while the server's overview commands are still to be learnt), then the
// next groups' numbers once every scanned group's first chunk is asked for.
// A chunk that held no article is followed by one twice as wide (ArticleChunks). Full-header
// mode and a session without pipelining scan each group alone, with nothing else in flight.
// The plan tells the listener of each group by its name; requests carry the plan's own id of
// a group.
class ScanPlan {
public:
    // Articles asked for with one OVER, HDR or LISTGROUP command, and the most one chunk hands
    // over.
    static constexpr long long chunkArticles = 10000;
    // Overview lines asked for and not yet read, at most (the chunk that crosses it still goes):
    // two whole chunks, enough to keep a link of 20 Mbit/s and 100 ms busy with compressed
    // overviews, and few enough that the articles asked for behind them come back soon.
    static constexpr long long articlesInFlight = 20000;

    using GroupId = std::size_t;
    // A group's numbers: GROUP alone.
    struct GroupRequest {
        GroupId group;
    };
    // A chunk of a group's overview.
    struct ChunkRequest {
        GroupId group;
        ArticleRange chunk;
        OverviewCommands commands;
    };
    // An article of a group, whole.
    struct ArticleRequest {
        GroupId group;
        long long number;
    };
    using Request = std::variant<GroupRequest, ChunkRequest, ArticleRequest>;

    enum class Mode { Pipelined, OneGroupAtATime };

    ScanPlan(ScanListener &listener, ScanFields fields, const ServerChoices &server, Mode mode);

    // A group whose range is known: it is scanned (selected again when it has to be).
    void addScan(const std::string &group, ArticleRange range);
    // Groups whose numbers are to be read, in order, behind the first chunks of the scans.
    void askNumbers(const std::vector<std::string> &groups);

    const std::string &name(GroupId group) const { return m_groups[group].name; }
    ArticleRange range(GroupId group) const { return m_groups[group].range; }
    // A group to scan alone, once nothing is in flight.
    std::optional<GroupId> nextAlone();
    // What to ask next when the window has room; nothing when nothing may go now.
    std::optional<Request> next();
    // The window is full, or nothing more may go: the next groups wait no longer for the
    // chunks once every first chunk is asked for.
    void toppedUp();
    // A request's replies were read, or dropped.
    void left(const Request &request);
    // These requests, in the order they were asked, are to be asked again before the others of
    // their kind (after a login).
    void askAgain(const std::vector<Request> &requests);

    // What the replies said.
    void numbersRead(const GroupRequest &request, const std::optional<GroupNumbers> &numbers);
    void articleScanned(GroupId group, const ScannedArticle &article);
    // The chunk was read up to `last` (its end, or the last article taken when it was cut
    // short); `found`: it held articles.
    void chunkRead(const ChunkRequest &request, long long last, bool found);
    // The chunk is to be asked for again, with the choices as they are now.
    void chunkAgain(const ChunkRequest &request);
    // The group could not be selected for the chunk: its scan ends there.
    void chunkDropped(const ChunkRequest &request);
    // A group scanned alone is done: up to scannedUpTo, or not at all.
    void scanEnded(GroupId group, std::optional<long long> scannedUpTo);
    void articleFetched(const ArticleRequest &request, FetchedArticle &article);
    // The group's articles not yet asked for will not be: each is answered with the reply.
    void endFetch(GroupId group, const NntpReply &reply);

private:
    struct Group {
        std::string name;
        ArticleRange range;
        ArticleChunks chunks;
    };

    GroupId addGroup(const std::string &name, ArticleRange range);
    void scan(GroupId group);
    long long articlesOf(const Request &request) const;

    ScanListener &m_listener;
    ScanFields m_fields;
    const ServerChoices &m_server;
    Mode m_mode;
    std::deque<Group> m_groups; // by GroupId

    // Left to ask
    std::deque<GroupId> m_scansAlone;
    std::deque<GroupId> m_chunksToAsk; // groups whose current chunk is to be asked for
    std::deque<std::pair<GroupId, long long>> m_articlesToAsk;
    std::vector<GroupId> m_numbersWanted; // in order; read in order
    std::size_t m_numbersAsked = 0; // from here on, still to be asked for
    bool m_firstChunksAsked = false;

    long long m_articlesInFlight = 0;
    std::size_t m_chunksInFlight = 0;
};
