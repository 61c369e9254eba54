#include "engine/NewsScan.h"

#include <algorithm>
#include <deque>

namespace {

// Overview lines asked for and not yet read, at most (the chunk that crosses it still goes):
// two whole chunks, enough to keep a link of 20 Mbit/s and 100 ms busy with compressed
// overviews, and few enough that the articles asked for behind them come back soon.
constexpr long long articlesInFlight = 20000;

} // namespace

// The commands of a scanGroups() in flight, and what is left to ask: the groups' overview
// chunks, their articles once their scans ended, and the next groups' numbers. Articles go
// first, then chunks up to articlesInFlight, then the next groups' GROUPs once every group's
// first chunk is asked for. Full-header mode, and a client without pipelining, scan each group
// alone, with nothing else in flight. After a 480 everything unanswered is read and dropped,
// and asked for again after the login.
class NewsScan::Stream {
public:
    Stream(NewsScan &news, ScanBatch &batch, const NextGroups &next);

    void run();

private:
    // One thing asked, with the GROUP before it when the server would have another group
    // selected: a chunk of a group's overview, an article of a group, or a next group's numbers
    // (a GROUP alone).
    struct Asked {
        enum class Kind { Chunk, Article, NextGroup } kind;
        std::size_t index; // the scan's, or the next group's
        std::size_t article = 0; // Article: its index in what the scan's onScanned returned
        bool select = false;
        ChunkAsk ask; // Chunk
    };

    const std::string &groupOf(const Asked &asked) const;
    // Asks for more, in one write, while the window and the chunks' share of it allow.
    void topUp();
    void send(Asked asked, QList<QByteArray> &commands);
    void readNext();
    void readChunk(const Asked &asked);
    void readArticle(const Asked &asked);
    // The scans from `from` on join the stream.
    void addScans(std::size_t from);
    // Selects the group and scans it, with nothing else in flight.
    void scanAlone(std::size_t scan);
    // The scan of a group ended: its articles are asked for.
    void scanEnded(std::size_t scan);
    // The numbers of the next group at `index` are read: its scan joins the stream, and after
    // the last, the groups that follow are the next ones.
    void takeNumbers(std::size_t index, const std::optional<GroupNumbers> &numbers);
    // The 480 of `asked`, whose replies are all read: everything still in flight is read and
    // dropped, and asked for again after the login, each kind in the order it was asked.
    void askAgainAfterLogin(const Asked &asked, const NntpReply &reply);
    // Reads and drops the replies of `asked` after its GROUP's.
    void skipAfterGroup(const Asked &asked);
    std::size_t commandsOf(const Asked &asked) const;
    long long articlesOf(const Asked &asked) const;

    NewsScan &m_news;
    std::vector<GroupScan> &m_scans;
    std::vector<std::string> &m_nextGroups;
    const NextGroups &m_next;
    std::vector<ArticleChunks> m_chunks; // of each scan
    std::vector<std::vector<long long>> m_articles; // of each scan, from its onScanned

    std::deque<std::size_t> m_scansAlone; // scans to scan alone once nothing is in flight
    std::deque<std::size_t> m_chunksToAsk; // scans whose current chunk is to be asked for
    std::deque<std::pair<std::size_t, std::size_t>> m_articlesToAsk; // scan, article
    std::size_t m_nextGroupsAsked = 0; // the next groups from here on are still to be asked for
    bool m_firstChunksAsked = false;

    std::deque<Asked> m_inFlight;
    std::size_t m_commandsInFlight = 0;
    long long m_articlesInFlight = 0;
    // The group the server will have selected once everything sent is answered; nothing when
    // a refused GROUP leaves it unknown.
    std::optional<std::string> m_selectedAfterSent;
    // The reply that refused the group of the replies being read, until the next GROUP.
    std::optional<NntpReply> m_refusal;
};

NewsScan::Stream::Stream(NewsScan &news, ScanBatch &batch, const NextGroups &next)
    : m_news(news)
    , m_scans(batch.scans)
    , m_nextGroups(batch.nextGroups)
    , m_next(next)
    , m_selectedAfterSent(news.m_selected)
{
    addScans(0);
}

void NewsScan::Stream::run()
{
    for (;;) {
        while (m_inFlight.empty() && !m_scansAlone.empty()) {
            const std::size_t scan = m_scansAlone.front();
            m_scansAlone.pop_front();
            scanAlone(scan);
        }
        topUp();
        if (m_inFlight.empty())
            return;
        m_news.stopIfAsked();
        readNext();
    }
}

void NewsScan::Stream::addScans(std::size_t from)
{
    const bool pipelined = !m_news.m_fields.fullHeader && m_news.m_window > 1;
    m_articles.resize(m_scans.size());
    for (std::size_t i = from; i < m_scans.size(); ++i) {
        m_chunks.emplace_back(m_scans[i].range, overviewChunk);
        if (m_scans[i].range.first > m_scans[i].range.last)
            scanEnded(i);
        else if (pipelined)
            m_chunksToAsk.push_back(i);
        else
            m_scansAlone.push_back(i);
    }
}

void NewsScan::Stream::scanAlone(std::size_t scan)
{
    GroupScan &groupScan = m_scans[scan];
    m_news.stopIfAsked();
    m_news.setCurrentGroup(groupScan.group);
    if (m_news.m_selected == groupScan.group || m_news.selectGroup(groupScan.group))
        groupScan.scannedUpTo = m_news.scan(groupScan.range, groupScan.onArticle);
    m_selectedAfterSent = m_news.m_selected;
    scanEnded(scan);
}

void NewsScan::Stream::takeNumbers(std::size_t index, const std::optional<GroupNumbers> &numbers)
{
    if (m_next.scanOf) {
        if (std::optional<GroupScan> scan = m_next.scanOf(index, numbers)) {
            m_scans.push_back(std::move(*scan));
            addScans(m_scans.size() - 1);
        }
    }
    // They are read in order, and asked for again from the first unread.
    if (index + 1 < m_nextGroups.size())
        return;
    m_nextGroups = m_next.following ? m_next.following() : std::vector<std::string>();
    m_nextGroupsAsked = 0;
    m_firstChunksAsked = false;
}

const std::string &NewsScan::Stream::groupOf(const Asked &asked) const
{
    return asked.kind == Asked::Kind::NextGroup ? m_nextGroups[asked.index] : m_scans[asked.index].group;
}

std::size_t NewsScan::Stream::commandsOf(const Asked &asked) const
{
    const std::size_t own = asked.kind != Asked::Kind::Chunk ? 1 : asked.ask.organization ? 2 : 1;
    return own + (asked.select && asked.kind != Asked::Kind::NextGroup ? 1 : 0);
}

long long NewsScan::Stream::articlesOf(const Asked &asked) const
{
    if (asked.kind != Asked::Kind::Chunk)
        return 0;
    // A chunk of a sparse range may hold fewer; never more.
    const ArticleRange chunk = m_chunks[asked.index].current();
    return std::min(chunk.last - chunk.first, overviewChunk - 1) + 1;
}

void NewsScan::Stream::topUp()
{
    // Topped up once a quarter of the window is answered, with one write: the rest in flight
    // keeps the link busy meanwhile.
    const std::size_t window = m_news.m_window;
    if (m_commandsInFlight > window - window / 4)
        return;
    QList<QByteArray> commands;
    const auto fits = [&] { return m_inFlight.empty() || m_commandsInFlight < window; };
    while (!m_articlesToAsk.empty() && fits()) {
        const auto [scan, article] = m_articlesToAsk.front();
        m_articlesToAsk.pop_front();
        send({Asked::Kind::Article, scan, article, false, {}}, commands);
    }
    while (!m_chunksToAsk.empty() && fits() && m_articlesInFlight < articlesInFlight) {
        const std::size_t scan = m_chunksToAsk.front();
        m_chunksToAsk.pop_front();
        send({Asked::Kind::Chunk, scan, 0, false, {}}, commands);
    }
    m_firstChunksAsked = m_firstChunksAsked || m_chunksToAsk.empty();
    while (m_firstChunksAsked && m_nextGroupsAsked < m_nextGroups.size() && fits())
        send({Asked::Kind::NextGroup, m_nextGroupsAsked++, 0, false, {}}, commands);
    if (!commands.isEmpty())
        m_news.m_nntp.sendCommands(commands);
}

void NewsScan::Stream::send(Asked asked, QList<QByteArray> &commands)
{
    const std::string &group = groupOf(asked);
    asked.select = asked.kind == Asked::Kind::NextGroup || m_selectedAfterSent != group;
    if (asked.select)
        commands.append("GROUP " + QByteArray::fromStdString(group));
    m_selectedAfterSent = group;
    if (asked.kind == Asked::Kind::Chunk) {
        asked.ask = m_news.chunkAsk();
        m_news.appendChunkCommands(commands, m_chunks[asked.index].current(), asked.ask);
    } else if (asked.kind == Asked::Kind::Article) {
        commands.append("ARTICLE " + QByteArray::number(m_articles[asked.index][asked.article]));
    }
    m_commandsInFlight += commandsOf(asked);
    m_articlesInFlight += articlesOf(asked);
    m_inFlight.push_back(asked);
}

void NewsScan::Stream::readNext()
{
    const Asked asked = m_inFlight.front();
    m_inFlight.pop_front();
    m_commandsInFlight -= commandsOf(asked);
    m_articlesInFlight -= articlesOf(asked);
    const std::string &group = groupOf(asked);
    m_news.setCurrentGroup(group);
    std::optional<GroupNumbers> numbers;
    if (asked.select) {
        const NntpReply reply = m_news.m_nntp.readReply();
        m_refusal.reset();
        if (reply.code == NntpCode::LoginWanted && !m_news.m_nntp.authenticated() && !m_news.m_nntp.loginRefusal()) {
            skipAfterGroup(asked);
            askAgainAfterLogin(asked, reply);
            return;
        }
        if (asked.kind == Asked::Kind::Article) {
            // What a refused login or GROUP answers for the group's articles.
            if (reply.code == NntpCode::GroupSelected)
                m_news.m_selected = group;
            else
                m_refusal = reply.code == NntpCode::LoginWanted ? m_news.m_nntp.loginRefusal().value_or(reply) : reply;
        } else {
            if (reply.code == NntpCode::LoginWanted)
                m_news.logInAfter(reply); // no login to be had: reading is refused
            numbers = m_news.groupReply(group, reply);
            if (!numbers)
                m_refusal = reply;
        }
        if (m_refusal && m_selectedAfterSent == group)
            m_selectedAfterSent.reset();
    }
    if (asked.kind == Asked::Kind::Chunk)
        readChunk(asked);
    else if (asked.kind == Asked::Kind::Article)
        readArticle(asked);
    else
        takeNumbers(asked.index, numbers);
}

void NewsScan::Stream::readChunk(const Asked &asked)
{
    if (m_refusal) {
        // Asked of the group selected before: dropped, and the group is not scanned.
        skipAfterGroup(asked);
        scanEnded(asked.index);
        return;
    }
    GroupScan &scan = m_scans[asked.index];
    ArticleChunks &chunks = m_chunks[asked.index];
    NntpReply reply;
    switch (m_news.readChunk(chunks, asked.ask, scan.onArticle, true, reply)) {
    case ChunkOutcome::LogIn:
        askAgainAfterLogin(asked, reply);
        return;
    case ChunkOutcome::AskAgain:
        m_chunksToAsk.push_front(asked.index);
        return;
    case ChunkOutcome::Read:
        break;
    }
    if (!chunks.done()) {
        m_chunksToAsk.push_front(asked.index);
        return;
    }
    scan.scannedUpTo = scan.range.last;
    scanEnded(asked.index);
}

void NewsScan::Stream::readArticle(const Asked &asked)
{
    FetchedArticle article;
    if (m_refusal) {
        m_news.skipReply();
        article.reply = *m_refusal;
    } else {
        article.reply = m_news.m_nntp.readReply();
        if (article.reply.code == NntpCode::LoginWanted && !m_news.m_nntp.authenticated()) {
            const std::optional<NntpReply> &refusal = m_news.m_nntp.loginRefusal();
            if (!refusal) {
                askAgainAfterLogin(asked, article.reply);
                return;
            }
            // A refused login is the answer to every article after it.
            article.reply = *refusal;
        }
        m_news.readArticle(article);
    }
    m_scans[asked.index].onFetched(asked.article, article);
}

void NewsScan::Stream::scanEnded(std::size_t scan)
{
    GroupScan &groupScan = m_scans[scan];
    m_articles[scan] = groupScan.onScanned ? groupScan.onScanned(groupScan) : std::vector<long long>{};
    for (std::size_t article = 0; article < m_articles[scan].size(); ++article)
        m_articlesToAsk.emplace_back(scan, article);
}

void NewsScan::Stream::skipAfterGroup(const Asked &asked)
{
    if (asked.kind == Asked::Kind::Chunk && asked.ask.organization)
        m_news.skipReply();
    if (asked.kind != Asked::Kind::NextGroup)
        m_news.skipReply();
}

void NewsScan::Stream::askAgainAfterLogin(const Asked &asked, const NntpReply &reply)
{
    std::vector<Asked> again{asked};
    for (const Asked &later : m_inFlight) {
        if (later.select)
            m_news.skipReply(groupOf(later));
        skipAfterGroup(later);
        again.push_back(later);
    }
    m_inFlight.clear();
    m_commandsInFlight = 0;
    m_articlesInFlight = 0;
    for (auto it = again.rbegin(); it != again.rend(); ++it) {
        if (it->kind == Asked::Kind::Chunk)
            m_chunksToAsk.push_front(it->index);
        else if (it->kind == Asked::Kind::Article)
            m_articlesToAsk.emplace_front(it->index, it->article);
        else
            m_nextGroupsAsked = std::min(m_nextGroupsAsked, it->index);
    }
    m_selectedAfterSent = m_news.m_selected;
    m_refusal.reset();
    // A login refused to a scan ends the reading; to an article it is the answer to each one
    // asked for again.
    if (asked.kind == Asked::Kind::Article)
        m_news.m_nntp.logIn();
    else
        m_news.logInAfter(reply);
}

void NewsScan::scanGroups(ScanBatch &batch, const NextGroups &next)
{
    Stream(*this, batch, next).run();
}
