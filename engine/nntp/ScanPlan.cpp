/*
 * Works out the order of a scan's NNTP requests without a socket. Groups come in with a known
 * range (addScan) or by name, to have GROUP read their numbers (askNumbers), and ArticleChunks
 * cuts each range into chunks. next() hands out one request at a time from three queues, articles
 * before chunks before GROUP. The caller reports back through left(), the reply methods and
 * askAgain(). When a group's scan ends, the listener's answer fills the article queue, and the
 * in-flight counters bound how many overview lines are outstanding.
 */
#include "engine/nntp/ScanPlan.h"

#include <algorithm>

QByteArray rangeText(ArticleRange range)
{
    return QByteArray::number(range.first) + '-' + QByteArray::number(range.last);
}

const char *hdrFieldName(HdrField field)
{
    switch (field) {
    case HdrField::Organization:
        return "Organization";
    case HdrField::Newsgroups:
        return "Newsgroups";
    }
    // Reached only for a value outside the enum's two members.
    return "";
}

void appendChunkCommands(QList<QByteArray> &commands, ArticleRange chunk, const OverviewCommands &ask)
{
    // The HDR lines and the OVER line share one span: chunk {1, 10000} with Organization asked
    // gives "HDR Organization 1-10000" then "OVER 1-10000".
    const QByteArray span = rangeText(chunk);
    // Every request goes out at once (RFC 3977 3.5).
    for (const HdrField field : hdrFields) {
        if (ask.asks(field))
            commands.append((ask.xhdr ? "XHDR " : "HDR ") + QByteArray(hdrFieldName(field)) + ' ' + span);
    }
    commands.append((ask.xover ? "XOVER " : "OVER ") + span);
}

ScanPlan::ScanPlan(ScanListener &listener, ScanFields fields, const ServerChoices &server, Mode mode)
    : m_listener(listener)
    , m_fields(fields)
    , m_server(server)
    , m_mode(mode)
{
}

ScanPlan::GroupId ScanPlan::addGroup(const std::string &name, ArticleRange range)
{
    // A GroupId is the index into m_groups, and no group is ever removed, so an id stays valid for
    // the plan's whole life.
    m_groups.push_back({name, range, ArticleChunks(range, chunkArticles)});
    return m_groups.size() - 1;
}

void ScanPlan::addScan(const std::string &group, ArticleRange range)
{
    scan(addGroup(group, range));
}

void ScanPlan::scan(GroupId group)
{
    const ArticleRange range = m_groups[group].range;
    // An empty range such as the placeholder {1, 0} ends the scan at once with nothing scanned, so
    // the listener can still name articles to fetch.
    if (range.first > range.last)
        scanEnded(group, std::nullopt);
    else if (m_mode == Mode::Pipelined && !m_fields.fullHeader)
        m_chunksToAsk.push_back(group);
    else
        m_scansAlone.push_back(group);
}

void ScanPlan::askNumbers(const std::vector<std::string> &groups)
{
    m_numbersWanted.clear();
    // {1, 0} stands until GROUP answers; numbersRead() replaces it with the range the listener
    // gives.
    for (const std::string &group : groups)
        m_numbersWanted.push_back(addGroup(group, {1, 0}));
    m_numbersAsked = 0;
    // The new GROUPs wait until the chunk queue has once been found empty.
    m_firstChunksAsked = false;
}

std::optional<ScanPlan::GroupId> ScanPlan::nextAlone()
{
    if (m_scansAlone.empty())
        return std::nullopt;
    const GroupId group = m_scansAlone.front();
    m_scansAlone.pop_front();
    return group;
}

long long ScanPlan::articlesOf(const Request &request) const
{
    const auto *chunk = std::get_if<ChunkRequest>(&request);
    if (!chunk)
        return 0;
    // A chunk of a sparse range may hold fewer; never more.
    return std::min(chunk->chunk.last - chunk->chunk.first, chunkArticles - 1) + 1;
}

std::optional<ScanPlan::Request> ScanPlan::next()
{
    std::optional<Request> request;
    if (!m_articlesToAsk.empty()) {
        const auto [group, number] = m_articlesToAsk.front();
        m_articlesToAsk.pop_front();
        request = ArticleRequest{group, number};
    } else if (!m_chunksToAsk.empty() && m_articlesInFlight < articlesInFlight
               && (m_server.overviewKnown || m_chunksInFlight == 0)) {
        const GroupId group = m_chunksToAsk.front();
        m_chunksToAsk.pop_front();
        // The commands are captured now, so the chunk's replies are read as asked even if the
        // server choices change before they come.
        request = ChunkRequest{group, m_groups[group].chunks.current(), m_server.overviewCommands(m_fields)};
    } else {
        // Neither an article nor a chunk may go now.
        toppedUp();
        // GROUP waits for the first chunks and stops once every wanted group has been asked.
        if (!m_firstChunksAsked || m_numbersAsked >= m_numbersWanted.size())
            return std::nullopt;
        request = GroupRequest{m_numbersWanted[m_numbersAsked++]};
    }
    // left() lowers these counts for the same request; each request must reach it once, or the
    // window stays shut or opens too wide.
    m_articlesInFlight += articlesOf(*request);
    m_chunksInFlight += std::holds_alternative<ChunkRequest>(*request) ? 1 : 0;
    return request;
}

void ScanPlan::toppedUp()
{
    // Once set, this stays set until askNumbers() clears it for the next batch.
    m_firstChunksAsked = m_firstChunksAsked || m_chunksToAsk.empty();
}

void ScanPlan::left(const Request &request)
{
    m_articlesInFlight -= articlesOf(request);
    m_chunksInFlight -= std::holds_alternative<ChunkRequest>(request) ? 1 : 0;
}

void ScanPlan::askAgain(const std::vector<Request> &requests)
{
    // Going backwards while pushing to the front keeps the given order at the head: A, B pushes B,
    // then A, leaving A, B first.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
        if (const auto *chunk = std::get_if<ChunkRequest>(&*it)) {
            m_chunksToAsk.push_front(chunk->group);
        } else if (const auto *article = std::get_if<ArticleRequest>(&*it)) {
            m_articlesToAsk.emplace_front(article->group, article->number);
        } else {
            const GroupId group = std::get<GroupRequest>(*it).group;
            const auto wanted = std::find(m_numbersWanted.begin(), m_numbersWanted.end(), group);
            // A rewind keeps the earliest group re-asked; a group missing from m_numbersWanted
            // yields its size and leaves the count as it was.
            m_numbersAsked = std::min(m_numbersAsked, std::size_t(wanted - m_numbersWanted.begin()));
        }
    }
}

void ScanPlan::numbersRead(const GroupRequest &request, const std::optional<GroupNumbers> &numbers)
{
    Group &group = m_groups[request.group];
    if (const std::optional<ArticleRange> range = m_listener.numbersRead(group.name, numbers)) {
        group.range = *range;
        // The chunks are rebuilt, since the placeholder's were cut from {1, 0}.
        group.chunks = ArticleChunks(*range, chunkArticles);
        scan(request.group);
    }
    // They are read in order, and asked for again from the first unread.
    if (m_numbersWanted.empty() || request.group != m_numbersWanted.back())
        return;
    // askNumbers() clears the wanted list, so only the answer of the batch's last group starts the
    // next batch.
    askNumbers(m_listener.nextGroups());
}

void ScanPlan::articleScanned(GroupId group, const ScannedArticle &article)
{
    m_listener.articleScanned(m_groups[group].name, article);
}

void ScanPlan::chunkRead(const ChunkRequest &request, long long last, bool found)
{
    ArticleChunks &chunks = m_groups[request.group].chunks;
    chunks.advance(last, found);
    if (!chunks.done()) {
        // Pushed to the front, the group's next chunk goes before other groups' chunks.
        m_chunksToAsk.push_front(request.group);
        return;
    }
    // The whole range counts as scanned, not just up to `last`.
    scanEnded(request.group, m_groups[request.group].range.last);
}

void ScanPlan::chunkAgain(const ChunkRequest &request)
{
    m_chunksToAsk.push_front(request.group);
}

void ScanPlan::chunkDropped(const ChunkRequest &request)
{
    // Nothing counts as scanned.
    scanEnded(request.group, std::nullopt);
}

void ScanPlan::scanEnded(GroupId group, std::optional<long long> scannedUpTo)
{
    for (const long long number : m_listener.scanEnded(m_groups[group].name, scannedUpTo))
        m_articlesToAsk.emplace_back(group, number);
}

void ScanPlan::articleFetched(const ArticleRequest &request, FetchedArticle &article)
{
    m_listener.articleFetched(m_groups[request.group].name, request.number, article);
}

void ScanPlan::endFetch(GroupId group, const NntpReply &reply)
{
    std::vector<long long> numbers;
    // The group's queued articles are taken out in order, so next() will not ask for them.
    std::erase_if(m_articlesToAsk, [&](const std::pair<GroupId, long long> &article) {
        if (article.first != group)
            return false;
        numbers.push_back(article.second);
        return true;
    });
    for (const long long number : numbers) {
        // The status stays at its default, Refused, with an empty text and the given reply.
        FetchedArticle article;
        article.reply = reply;
        m_listener.articleFetched(m_groups[group].name, number, article);
    }
}
