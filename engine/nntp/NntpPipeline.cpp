#include "engine/nntp/NntpPipeline.h"

#include "config/AnsiText.h"
#include "engine/nntp/HeaderWordDecoding.h"
#include "engine/nntp/Overview.h"

#include <algorithm>
#include <map>

namespace {

// HEADs in flight at once.
constexpr std::size_t headsInFlight = 100;

// RFC 3977 3.2: the status codes followed by a multi-line block (211 only after LISTGROUP).
bool announcesBlock(int code)
{
    switch (code) {
    case NntpCode::HelpFollows:
    case NntpCode::CapabilitiesFollow:
    case NntpCode::ListFollows:
    case NntpCode::ArticleFollows:
    case NntpCode::HeadFollows:
    case NntpCode::BodyFollows:
    case NntpCode::OverviewFollows:
    case NntpCode::HeadersFollow:
    case NntpCode::NewArticlesFollow:
    case NntpCode::NewGroupsFollow:
        return true;
    default:
        return false;
    }
}

QByteArray spanText(ArticleRange range)
{
    return QByteArray::number(range.first) + '-' + QByteArray::number(range.last);
}

ScanPlan::GroupId groupOf(const ScanPlan::Request &request)
{
    return std::visit([](const auto &asked) { return asked.group; }, request);
}

// HDR (when the organization is read) and OVER for the chunk.
void appendChunkCommands(QList<QByteArray> &commands, ArticleRange chunk, OverviewCommands ask)
{
    const QByteArray span = spanText(chunk);
    // Both requests go out at once (RFC 3977 3.5); the organizations come back first.
    if (ask.organization)
        commands.append((ask.xhdr ? "XHDR Organization " : "HDR Organization ") + span);
    commands.append((ask.xover ? "XOVER " : "OVER ") + span);
}

// What each kind of request sends after the GROUP that may go before it: a group's numbers are
// its GROUP alone, which it always sends.
void appendCommands(QList<QByteArray> &, const ScanPlan::GroupRequest &)
{
}

void appendCommands(QList<QByteArray> &commands, const ScanPlan::ChunkRequest &request)
{
    appendChunkCommands(commands, request.chunk, request.commands);
}

void appendCommands(QList<QByteArray> &commands, const ScanPlan::ArticleRequest &request)
{
    commands.append("ARTICLE " + QByteArray::number(request.number));
}

std::size_t repliesAfterGroup(const ScanPlan::Request &request)
{
    QList<QByteArray> commands;
    std::visit([&](const auto &asked) { appendCommands(commands, asked); }, request);
    return std::size_t(commands.size());
}

} // namespace

NntpPipeline::NntpPipeline(NntpClient &nntp, std::optional<std::string> &selected, ScanFields fields, LogLine log)
    : m_nntp(nntp)
    , m_selected(selected)
    , m_fields(fields)
    , m_log(std::move(log))
{
}

void NntpPipeline::stopIfAsked() const
{
    if (m_nntp.shouldStop && m_nntp.shouldStop())
        throw NntpError("stopped");
}

void NntpPipeline::setCurrentGroup(const std::string &group)
{
    m_groupName = group;
    m_group = fromAnsi(group);
}

GroupNumbersList NntpPipeline::selectGroups(const std::vector<std::string> &groups)
{
    GroupNumbersList numbers(groups.size());
    std::size_t next = 0;
    while (next < groups.size()) {
        const std::size_t end = std::min(groups.size(), next + m_window);
        QList<QByteArray> commands;
        for (std::size_t i = next; i < end; ++i)
            commands.append("GROUP " + QByteArray::fromStdString(groups[i]));
        m_nntp.sendCommands(commands);
        for (; next < end; ++next) {
            setCurrentGroup(groups[next]);
            const NntpReply reply = m_nntp.readReply();
            if (reply.code == NntpCode::LoginWanted) {
                // The groups from here on are asked for again after the login.
                for (std::size_t i = next + 1; i < end; ++i)
                    skipReply(groups[i]);
                logInAfter(reply);
                break;
            }
            numbers[next] = groupReply(groups[next], reply);
        }
    }
    return numbers;
}

std::optional<GroupNumbers> NntpPipeline::groupReply(const std::string &group, const NntpReply &reply)
{
    if (reply.code == NntpCode::NotPermitted) {
        // RFC 3977 3.2.1: 502 may refuse one command to this session; the other groups are read.
        m_log(QStringLiteral("group %1: the server does not let this session read it (%2); the group is skipped")
                  .arg(fromAnsi(group), replyText(reply)));
        return std::nullopt;
    }
    if (refusesReading(reply.code))
        throw ReadingRefused(reply.line.toStdString());
    if (reply.code == NntpCode::NoSuchGroup) {
        m_log(QStringLiteral("group %1: no such group on the server (%2)").arg(fromAnsi(group), replyText(reply)));
        return std::nullopt;
    }
    if (reply.code == NntpCode::GroupSelected)
        m_selected = group;
    const QList<QByteArray> fields = reply.line.simplified().split(' ');
    bool countOk = false;
    bool firstOk = false;
    bool lastOk = false;
    GroupNumbers numbers;
    numbers.count = fields.value(1).toLongLong(&countOk);
    numbers.first = fields.value(2).toLongLong(&firstOk);
    numbers.last = fields.value(3).toLongLong(&lastOk);
    if (reply.code != NntpCode::GroupSelected || !countOk || !firstOk || !lastOk) {
        m_log(QStringLiteral("group %1: the server answered %2").arg(fromAnsi(group), replyText(reply)));
        return std::nullopt;
    }
    return numbers;
}

long long NntpPipeline::scan(ArticleRange range, const ArticleHandler &onArticle)
{
    return m_fields.fullHeader ? scanHeads(range, onArticle) : scanOverview(range, onArticle);
}

void NntpPipeline::logInAfter(const NntpReply &reply)
{
    if (m_nntp.authenticated())
        throw ReadingRefused(reply.line.toStdString());
    // The password goes once a pass: a refusal answers every later 480.
    if (const std::optional<NntpReply> &refusal = m_nntp.loginRefusal())
        throw ReadingRefused(refusal->line.toStdString(), ReadingRefused::When::LogIn);
    if (!m_nntp.login())
        throw ReadingRefused(m_nntp.logIn().line.toStdString());
    const NntpReply login = m_nntp.logIn();
    if (login.code != NntpCode::LoggedIn)
        throw ReadingRefused(login.line.toStdString(), ReadingRefused::When::LogIn);
}

bool NntpPipeline::canLogIn() const
{
    return !m_nntp.authenticated() && !m_nntp.loginRefusal() && m_nntp.login();
}

void NntpPipeline::endFetch(ScanPlan::GroupId group, const NntpReply &reply)
{
    if (!m_fetchEnded.insert(group).second)
        return;
    m_log(QStringLiteral("group %1: the server sends its articles only after a login (%2), and neither the keyring "
                         "nor ~/.netrc has one for it; its matches wait for a later pass")
              .arg(fromAnsi(m_plan->name(group)), replyText(reply)));
    m_plan->endFetch(group, reply);
}

void NntpPipeline::skipReply(const std::optional<std::string> &group)
{
    const NntpReply reply = m_nntp.readReply();
    if (group && reply.code == NntpCode::GroupSelected)
        m_selected = *group;
    else if (announcesBlock(reply.code))
        m_nntp.readBlock([](QByteArrayView) {});
}

void NntpPipeline::logNoOrganization(const NntpReply &reply)
{
    m_server.noOrganization = true;
    m_log(QStringLiteral("the news server gives no Organization (%1): no article matches by its Organization")
              .arg(replyText(reply)));
}

QHash<long long, QByteArray> NntpPipeline::readOrganizations(ArticleRange chunk)
{
    QHash<long long, QByteArray> organizations;
    m_nntp.readBlock([&](QByteArrayView line) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            return;
        bool ok = false;
        const long long number = line.first(space).toLongLong(&ok);
        if (!ok || number < chunk.first || number > chunk.last || organizations.size() >= ScanPlan::chunkArticles)
            return;
        const QByteArrayView value = line.sliced(space + 1);
        // XHDR's word for an article without the field (RFC 2980 2.6); HDR leaves it empty.
        if (m_server.xhdr && value == "(none)")
            return;
        organizations.insert(number, value.toByteArray());
    });
    return organizations;
}

long long NntpPipeline::scanOverview(ArticleRange range, const ArticleHandler &onArticle)
{
    ArticleChunks chunks(range, ScanPlan::chunkArticles);
    while (!chunks.done()) {
        stopIfAsked();
        const OverviewCommands ask = m_server.overviewCommands(m_fields);
        QList<QByteArray> commands;
        appendChunkCommands(commands, chunks.current(), ask);
        m_nntp.sendCommands(commands);
        const ChunkResult result = readChunk(chunks.current(), ask, onArticle, false);
        if (result.outcome == ChunkOutcome::LogIn)
            logInAfter(result.reply);
        else if (result.outcome == ChunkOutcome::Read)
            chunks.advance(result.last, result.found);
    }
    return range.last;
}

NntpPipeline::ChunkResult NntpPipeline::readChunk(ArticleRange chunk, OverviewCommands ask,
                                                  const ArticleHandler &onArticle, bool othersInFlight)
{
    const QByteArray span = spanText(chunk);
    QHash<long long, QByteArray> organizations;
    NntpReply reply;
    if (ask.organization) {
        reply = m_nntp.readReply();
        if (reply.code == NntpCode::HeadersFollow || reply.code == NntpCode::HeadFollows) {
            organizations = readOrganizations(chunk);
        } else if (reply.code == NntpCode::LoginWanted || (reply.code == NntpCode::UnknownCommand && !ask.xhdr)) {
            // The overview already asked for is read and dropped, and the chunk is asked
            // for again: after the login, or with XHDR, all that servers older than
            // RFC 3977 know (RFC 2980 2.6).
            skipReply();
            if (reply.code == NntpCode::LoginWanted)
                return {ChunkOutcome::LogIn, 0, false, reply};
            m_server.xhdr = true;
            return {ChunkOutcome::AskAgain, 0, false, reply};
        } else if (reply.code != NntpCode::NoCurrentArticle && reply.code != NntpCode::NoArticleWithNumber
                   && !m_server.noOrganization) {
            logNoOrganization(reply);
        }
    }
    reply = m_nntp.readReply();
    if (reply.code == NntpCode::UnknownCommand && !ask.xover) {
        // RFC 2980 2.8: XOVER, the older name of OVER.
        m_server.xover = true;
        if (othersInFlight)
            return {ChunkOutcome::AskAgain, 0, false, reply};
        reply = m_nntp.command("XOVER " + span);
    }
    if (reply.code == NntpCode::LoginWanted)
        return {ChunkOutcome::LogIn, 0, false, reply};
    if (reply.code == NntpCode::NoCurrentArticle || reply.code == NntpCode::NoArticleWithNumber) {
        // No article in the chunk (RFC 3977 8.3.2); servers before it said 420.
        m_server.overviewKnown = true;
        return {ChunkOutcome::Read, chunk.last, false, reply};
    }
    if (reply.code != NntpCode::OverviewFollows) {
        m_log(QStringLiteral("group %1: overview of %2 failed: %3")
                  .arg(m_group, QString::fromLatin1(span), replyText(reply)));
        throw NntpError("the overview could not be read");
    }
    // Lines may come in any order, and twice: they are taken sorted by number, each once, the
    // lowest chunkArticles of them; the rest is asked for again with the next chunk.
    std::map<long long, ScannedArticle> articles;
    bool outside = false;
    bool more = false;
    const bool whole = m_nntp.readBlock([&](QByteArrayView line) {
        const std::optional<OverviewLine> overview = parseOverviewLine(line);
        if (!overview)
            return;
        if (overview->number < chunk.first || overview->number > chunk.last) {
            outside = true;
            return;
        }
        if (articles.contains(overview->number))
            return;
        if (qsizetype(articles.size()) == ScanPlan::chunkArticles) {
            more = true;
            if (overview->number > articles.rbegin()->first)
                return;
            articles.erase(std::prev(articles.end()));
        }
        ScannedArticle article{
            overview->number, overview->messageId.toByteArray(), decodeHeaderValue(overview->subject), {}};
        if (m_fields.subject)
            article.text += article.subject + QLatin1Char('\n');
        if (m_fields.sender)
            article.text += decodeHeaderValue(overview->from) + QLatin1Char('\n');
        if (ask.organization) {
            const auto organization = organizations.constFind(overview->number);
            if (organization != organizations.cend())
                article.text += decodeHeaderValue(*organization);
        }
        articles.emplace(overview->number, std::move(article));
    });
    if (outside) {
        m_log(QStringLiteral("group %1: the overview of %2 holds lines outside it; they are ignored")
                  .arg(m_group, QString::fromLatin1(span)));
    }
    for (const auto &[number, article] : articles)
        onArticle(article);
    m_server.overviewKnown = true;
    const bool cut = more || !whole;
    return {ChunkOutcome::Read, cut && !articles.empty() ? articles.rbegin()->first : chunk.last, !articles.empty(),
            reply};
}

std::vector<long long> NntpPipeline::articleNumbers(ArticleRange chunk)
{
    std::vector<long long> numbers;
    if (m_server.listgroupRanges) {
        // RFC 3977 6.1.2: the numbers of the articles in a range of the group.
        const NntpReply reply = m_nntp.command("LISTGROUP " + QByteArray::fromStdString(m_groupName) + ' '
                                               + spanText(chunk));
        if (refusesReading(reply.code))
            throw ReadingRefused(reply.line.toStdString());
        if (reply.code == NntpCode::GroupSelected) {
            m_nntp.readBlock([&](QByteArrayView line) {
                bool ok = false;
                const long long number = line.trimmed().toLongLong(&ok);
                if (ok && number >= chunk.first && number <= chunk.last && (numbers.empty() || number > numbers.back())
                    && qsizetype(numbers.size()) < ScanPlan::chunkArticles)
                    numbers.push_back(number);
            });
            return numbers;
        }
        // Servers before RFC 3977 list a whole group only (RFC 2980 2.5): a HEAD for every
        // number, chunk by chunk.
        m_server.listgroupRanges = false;
    }
    for (long long number = chunk.first; qsizetype(numbers.size()) < ScanPlan::chunkArticles; ++number) {
        numbers.push_back(number);
        if (number == chunk.last)
            break;
    }
    return numbers;
}

long long NntpPipeline::scanHeads(ArticleRange range, const ArticleHandler &onArticle)
{
    ArticleChunks chunks(range, ScanPlan::chunkArticles);
    while (!chunks.done()) {
        stopIfAsked();
        const ArticleRange chunk = chunks.current();
        const std::vector<long long> numbers = articleNumbers(chunk);
        // Keep a window of requests in flight, so no reply waits for a round trip; it is
        // topped up once half of it is answered, with one write.
        std::size_t nextToSend = 0;
        std::size_t nextToRead = 0;
        std::optional<long long> askAgainFrom;
        while (nextToRead < numbers.size() && !askAgainFrom) {
            stopIfAsked();
            if (nextToSend < numbers.size() && nextToSend - nextToRead <= headsInFlight / 2) {
                QList<QByteArray> requests;
                while (nextToSend < numbers.size() && nextToSend - nextToRead < headsInFlight)
                    requests.append("HEAD " + QByteArray::number(numbers[nextToSend++]));
                m_nntp.sendCommands(requests);
            }
            const long long number = numbers[nextToRead++];
            const NntpReply reply = m_nntp.readReply();
            if (reply.code == NntpCode::NoArticleWithNumber || reply.code == NntpCode::NoArticleWithId)
                continue;
            if (reply.code == NntpCode::HeadFollows) {
                QByteArray header;
                m_nntp.readBlock([&](QByteArrayView line) {
                    header += line;
                    header += "\r\n";
                });
                ScannedArticle article{number,
                                       headerField(header, "Message-ID").value_or(QByteArray()),
                                       decodeHeaderValue(headerField(header, "Subject").value_or(QByteArray())),
                                       {}};
                // A field folded with a TAB reads as with a space, as in the overview (RFC 3977
                // 8.3.2), so a term matches in either mode.
                article.text = decodeHeaderValue(header.replace('\t', ' '));
                onArticle(article);
                continue;
            }
            // Any other answer ends the group's scan before this article, once the rest of
            // the pipeline is read: no mark may pass an article that was never seen.
            if (announcesBlock(reply.code))
                m_nntp.readBlock([](QByteArrayView) {});
            for (; nextToRead < nextToSend; ++nextToRead)
                skipReply();
            if (reply.code == NntpCode::LoginWanted) {
                logInAfter(reply);
                askAgainFrom = number;
                continue;
            }
            m_log(QStringLiteral("group %1: HEAD %2 failed: %3; the scan of the group ends before it")
                      .arg(m_group)
                      .arg(number)
                      .arg(replyText(reply)));
            return number - 1;
        }
        if (askAgainFrom)
            chunks.advance(*askAgainFrom - 1, true);
        else
            chunks.advance(qsizetype(numbers.size()) == ScanPlan::chunkArticles ? numbers.back() : chunk.last,
                           !numbers.empty());
    }
    return range.last;
}

void NntpPipeline::readArticle(FetchedArticle &article)
{
    if (article.reply.code == NntpCode::NoArticleWithNumber || article.reply.code == NntpCode::NoArticleWithId) {
        article.status = FetchedArticle::Status::Gone;
    } else if (article.reply.code == NntpCode::ArticleFollows) {
        article.cut = !m_nntp.readBlock([&](QByteArrayView line) {
            // Most lines are ASCII, which is UTF-8 as it stands.
            if (std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x80; }))
                article.text.append(std::string_view(line.data(), std::size_t(line.size())));
            else
                article.text.append(decodeRawText(line).toUtf8().toStdString());
        });
        article.status = FetchedArticle::Status::Fetched;
    } else if (announcesBlock(article.reply.code)) {
        m_nntp.readBlock([](QByteArrayView) {});
    }
}

// The run: what the plan asks goes out in as few writes as the window allows, and each reply
// is read in order and taken for the request it answers.

void NntpPipeline::run(ScanPlan &plan)
{
    m_plan = &plan;
    m_inFlight.clear();
    m_commandsInFlight = 0;
    m_selectedAfterSent = m_selected;
    m_refusal.reset();
    for (;;) {
        while (m_inFlight.empty()) {
            const std::optional<ScanPlan::GroupId> alone = plan.nextAlone();
            if (!alone)
                break;
            scanAlone(*alone);
        }
        topUp();
        if (m_inFlight.empty())
            break;
        stopIfAsked();
        readNext();
    }
    m_plan = nullptr;
}

void NntpPipeline::scanAlone(ScanPlan::GroupId group)
{
    const std::string name = m_plan->name(group);
    stopIfAsked();
    setCurrentGroup(name);
    std::optional<long long> scannedUpTo;
    if (m_selected == name || selectGroups({name}).front()) {
        scannedUpTo = scan(m_plan->range(group),
                           [this, group](const ScannedArticle &article) { m_plan->articleScanned(group, article); });
    }
    m_selectedAfterSent = m_selected;
    m_plan->scanEnded(group, scannedUpTo);
}

std::size_t NntpPipeline::commandsOf(const InFlight &asked) const
{
    return repliesAfterGroup(asked.request) + (asked.select ? 1 : 0);
}

void NntpPipeline::topUp()
{
    // Topped up once a quarter of the window is answered, with one write: the rest in flight
    // keeps the link busy meanwhile.
    if (m_commandsInFlight > m_window - m_window / 4)
        return;
    QList<QByteArray> commands;
    while (m_inFlight.empty() || m_commandsInFlight < m_window) {
        const std::optional<ScanPlan::Request> request = m_plan->next();
        if (!request)
            break;
        send(*request, commands);
    }
    m_plan->toppedUp();
    if (!commands.isEmpty())
        m_nntp.sendCommands(commands);
}

void NntpPipeline::send(const ScanPlan::Request &request, QList<QByteArray> &commands)
{
    const std::string &group = m_plan->name(groupOf(request));
    InFlight asked{request, std::holds_alternative<ScanPlan::GroupRequest>(request) || m_selectedAfterSent != group};
    if (asked.select)
        commands.append("GROUP " + QByteArray::fromStdString(group));
    m_selectedAfterSent = group;
    std::visit([&](const auto &kind) { appendCommands(commands, kind); }, request);
    m_commandsInFlight += commandsOf(asked);
    m_inFlight.push_back(asked);
}

void NntpPipeline::readNext()
{
    const InFlight asked = m_inFlight.front();
    m_inFlight.pop_front();
    m_commandsInFlight -= commandsOf(asked);
    m_plan->left(asked.request);
    const std::string group = m_plan->name(groupOf(asked.request));
    setCurrentGroup(group);
    std::optional<GroupNumbers> numbers;
    if (asked.select) {
        const NntpReply reply = m_nntp.readReply();
        m_refusal.reset();
        if (reply.code == NntpCode::LoginWanted && canLogIn()) {
            skipAfterGroup(asked);
            askAgainAfterLogin(asked, reply);
            return;
        }
        if (std::holds_alternative<ScanPlan::ArticleRequest>(asked.request)) {
            // What a refused login or GROUP answers for the group's articles.
            if (reply.code == NntpCode::GroupSelected)
                m_selected = group;
            else
                m_refusal = reply.code == NntpCode::LoginWanted ? m_nntp.loginRefusal().value_or(reply) : reply;
        } else {
            if (reply.code == NntpCode::LoginWanted)
                logInAfter(reply); // no login to be had: reading is refused
            numbers = groupReply(group, reply);
            if (!numbers)
                m_refusal = reply;
        }
        if (m_refusal && m_selectedAfterSent == group)
            m_selectedAfterSent.reset();
    }
    std::visit([&](const auto &request) { read(asked, request, numbers); }, asked.request);
}

void NntpPipeline::read(const InFlight &, const ScanPlan::GroupRequest &request,
                        const std::optional<GroupNumbers> &numbers)
{
    m_plan->numbersRead(request, numbers);
}

void NntpPipeline::read(const InFlight &asked, const ScanPlan::ChunkRequest &request,
                        const std::optional<GroupNumbers> &)
{
    if (m_refusal) {
        // Asked of the group selected before: dropped, and the group is not scanned.
        skipAfterGroup(asked);
        m_plan->chunkDropped(request);
        return;
    }
    const ScanPlan::GroupId group = request.group;
    const ChunkResult result = readChunk(
        request.chunk, request.commands,
        [this, group](const ScannedArticle &article) { m_plan->articleScanned(group, article); }, true);
    switch (result.outcome) {
    case ChunkOutcome::LogIn:
        askAgainAfterLogin(asked, result.reply);
        return;
    case ChunkOutcome::AskAgain:
        m_plan->chunkAgain(request);
        return;
    case ChunkOutcome::Read:
        m_plan->chunkRead(request, result.last, result.found);
        return;
    }
}

void NntpPipeline::read(const InFlight &asked, const ScanPlan::ArticleRequest &request,
                        const std::optional<GroupNumbers> &)
{
    FetchedArticle article;
    try {
        if (m_refusal) {
            skipReply();
            article.reply = *m_refusal;
        } else {
            article.reply = m_nntp.readReply();
            if (article.reply.code == NntpCode::LoginWanted && !m_nntp.authenticated()) {
                if (canLogIn()) {
                    askAgainAfterLogin(asked, article.reply);
                    return;
                }
                // A refused login is the answer to every article after it.
                if (const std::optional<NntpReply> &refusal = m_nntp.loginRefusal())
                    article.reply = *refusal;
            }
            readArticle(article);
        }
    } catch (const NntpTimeout &timeout) {
        if (!m_reopen)
            throw;
        articleTimedOut(request, timeout);
        return;
    }
    m_plan->articleFetched(request, article);
    if (article.reply.code == NntpCode::LoginWanted)
        endFetch(request.group, article.reply);
}

void NntpPipeline::skipAfterGroup(const InFlight &asked)
{
    for (std::size_t reply = repliesAfterGroup(asked.request); reply > 0; --reply)
        skipReply();
}

void NntpPipeline::askAgainAfterLogin(const InFlight &asked, const NntpReply &reply)
{
    std::vector<ScanPlan::Request> again{asked.request};
    for (const InFlight &later : m_inFlight) {
        if (later.select)
            skipReply(m_plan->name(groupOf(later.request)));
        skipAfterGroup(later);
        m_plan->left(later.request);
        again.push_back(later.request);
    }
    m_inFlight.clear();
    m_commandsInFlight = 0;
    m_plan->askAgain(again);
    m_selectedAfterSent = m_selected;
    m_refusal.reset();
    // A login refused to a scan ends the reading; to an article it is the answer to each one
    // asked for again.
    if (std::holds_alternative<ScanPlan::ArticleRequest>(asked.request))
        m_nntp.logIn();
    else
        logInAfter(reply);
}

void NntpPipeline::articleTimedOut(const ScanPlan::ArticleRequest &request, const NntpTimeout &timeout)
{
    const QString what = QString::fromStdString(timeout.what());
    m_log(QStringLiteral("group %1: article %2 did not come (%3); it waits for a later pass, and the connection is "
                         "opened again for the others")
              .arg(fromAnsi(m_plan->name(request.group)))
              .arg(request.number)
              .arg(what));
    FetchedArticle article;
    article.reply = {0, what.toUtf8()};
    m_plan->articleFetched(request, article);
    std::vector<ScanPlan::Request> again;
    for (const InFlight &later : m_inFlight) {
        m_plan->left(later.request);
        again.push_back(later.request);
    }
    m_inFlight.clear();
    m_commandsInFlight = 0;
    m_plan->askAgain(again);
    m_refusal.reset();
    m_reopen();
    m_selectedAfterSent = m_selected;
}
