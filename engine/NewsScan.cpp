#include "engine/NewsScan.h"

#include "config/AnsiText.h"
#include "engine/EngineLog.h"
#include "engine/HeaderWordDecoding.h"
#include "engine/Overview.h"
#include "netrc/Netrc.h"

#include <QHash>

namespace {

// HEADs in flight at once.
constexpr std::size_t headsInFlight = 100;

bool refusesReading(int code)
{
    return NntpSession::refusesReading(code);
}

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

} // namespace

NewsScan::NewsScan(const NntpServerAddress &server, const NntpClient::Limits &limits, ScanFields fields, EngineLog &log)
    : m_nntp(server, limits)
    , m_fields(fields)
    , m_log(log)
    , m_session(m_nntp, NntpSession::RefusedLogin::ReadsWithoutIt, NntpSession::Compression::WhenOffered,
                [this](NntpSession::Step step, const NntpReply &reply) { logSessionStep(step, reply); })
{
}

NewsScan::~NewsScan() = default;

void NewsScan::setShouldStop(std::function<bool()> shouldStop)
{
    m_shouldStop = shouldStop;
    m_nntp.shouldStop = std::move(shouldStop);
}

void NewsScan::setCompression(bool on)
{
    m_session.setCompression(on ? NntpSession::Compression::WhenOffered : NntpSession::Compression::Off);
}

void NewsScan::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_nntp.addCaCertificates(certificates);
}

void NewsScan::stopIfAsked() const
{
    if (m_shouldStop && m_shouldStop())
        throw NntpError("stopped");
}

NntpReply NewsScan::connectToServer()
{
    m_selected.reset();
    return m_session.connect();
}

void NewsScan::startReading()
{
    const std::optional<NetrcLogin> &login = m_nntp.login();
    // The login's password in a ~/.netrc that others may read is theirs too.
    if (login && login->readableByOthers)
        m_log.write(netrcReadableWarning());
    const NntpSession::Opening opening = m_session.startReading();
    if (opening.outcome == NntpSession::Outcome::LoginRefused)
        throw ReadingRefused(opening.reply.line.toStdString(), ReadingRefused::When::LogIn);
    if (opening.outcome == NntpSession::Outcome::ReadingRefused)
        throw ReadingRefused(opening.reply.line.toStdString());
    // What the scan asks for comes from the server's list when it gave one.
    m_capabilities = m_session.capabilities();
    if (m_capabilities) {
        // Without OVER or HDR, the older XOVER and XHDR (RFC 2980) are all the server may know.
        m_useXover = !m_capabilities->over;
        m_useXhdr = !m_capabilities->hdr;
    }
}

void NewsScan::logSessionStep(NntpSession::Step step, const NntpReply &reply)
{
    switch (step) {
    case NntpSession::Step::LoginRefused:
        if (const std::optional<NetrcLogin> &login = m_nntp.login())
            m_log.write(
                QStringLiteral("the news server refused the login of %1 (%2)").arg(login->place, replyText(reply)));
        break;
    case NntpSession::Step::Reconnected:
        m_log.write(QStringLiteral("reading without the login in a new session"));
        m_selected.reset();
        break;
    case NntpSession::Step::CompressionRefused:
        m_log.write(QStringLiteral("the news server offers compression but refused it (%1); reading without it")
                        .arg(replyText(reply)));
        break;
    default:
        break;
    }
}

std::optional<GroupNumbers> NewsScan::selectGroup(const std::string &group)
{
    return selectGroups({group}).front();
}

GroupNumbersList NewsScan::selectGroups(const std::vector<std::string> &groups)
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

void NewsScan::setCurrentGroup(const std::string &group)
{
    m_groupName = group;
    m_group = fromAnsi(group);
}

std::optional<GroupNumbers> NewsScan::groupReply(const std::string &group, const NntpReply &reply)
{
    if (refusesReading(reply.code))
        throw ReadingRefused(reply.line.toStdString());
    if (reply.code == NntpCode::NoSuchGroup) {
        m_log.write(
            QStringLiteral("group %1: no such group on the server (%2)").arg(fromAnsi(group), replyText(reply)));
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
        m_log.write(QStringLiteral("group %1: the server answered %2").arg(fromAnsi(group), replyText(reply)));
        return std::nullopt;
    }
    return numbers;
}

long long NewsScan::scan(ArticleRange range, const ArticleHandler &onArticle)
{
    return m_fields.fullHeader ? scanHeads(range, onArticle) : scanOverview(range, onArticle);
}

void NewsScan::logInAfter(const NntpReply &reply)
{
    if (m_nntp.authenticated())
        throw ReadingRefused(reply.line.toStdString());
    if (const std::optional<NntpReply> &refusal = m_nntp.loginRefusal())
        throw ReadingRefused(refusal->line.toStdString(), ReadingRefused::When::LogIn);
    if (!m_nntp.login())
        throw ReadingRefused(m_nntp.logIn().line.toStdString());
    const NntpReply login = m_nntp.logIn();
    if (login.code != NntpCode::LoggedIn)
        throw ReadingRefused(login.line.toStdString(), ReadingRefused::When::LogIn);
}

void NewsScan::skipReply(const std::optional<std::string> &group)
{
    const NntpReply reply = m_nntp.readReply();
    if (group && reply.code == NntpCode::GroupSelected)
        m_selected = *group;
    else if (announcesBlock(reply.code))
        m_nntp.readBlock([](QByteArrayView) {});
}

void NewsScan::logNoOrganization(const NntpReply &reply)
{
    m_noOrganization = true;
    m_log.write(QStringLiteral("the news server gives no Organization (%1): no article matches by its Organization")
                    .arg(replyText(reply)));
}

QHash<long long, QByteArray> NewsScan::readOrganizations(ArticleRange chunk)
{
    QHash<long long, QByteArray> organizations;
    m_nntp.readBlock([&](QByteArrayView line) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            return;
        bool ok = false;
        const long long number = line.first(space).toLongLong(&ok);
        if (!ok || number < chunk.first || number > chunk.last || organizations.size() >= overviewChunk)
            return;
        const QByteArrayView value = line.sliced(space + 1);
        // XHDR's word for an article without the field (RFC 2980 2.6); HDR leaves it empty.
        if (m_useXhdr && value == "(none)")
            return;
        organizations.insert(number, value.toByteArray());
    });
    return organizations;
}

long long NewsScan::scanOverview(ArticleRange range, const ArticleHandler &onArticle)
{
    ArticleChunks chunks(range, overviewChunk);
    scanChunks(chunks, onArticle);
    return range.last;
}

void NewsScan::scanChunks(ArticleChunks &chunks, const ArticleHandler &onArticle)
{
    while (!chunks.done()) {
        stopIfAsked();
        const ChunkAsk ask = chunkAsk();
        QList<QByteArray> commands;
        appendChunkCommands(commands, chunks.current(), ask);
        m_nntp.sendCommands(commands);
        NntpReply reply;
        if (readChunk(chunks, ask, onArticle, false, reply) == ChunkOutcome::LogIn)
            logInAfter(reply);
    }
}

NewsScan::ChunkAsk NewsScan::chunkAsk() const
{
    return {m_fields.organization && !m_noOrganization, m_useXhdr, m_useXover};
}

void NewsScan::appendChunkCommands(QList<QByteArray> &commands, ArticleRange chunk, ChunkAsk ask) const
{
    const QByteArray span = spanText(chunk);
    // Both requests go out at once (RFC 3977 3.5); the organizations come back first.
    if (ask.organization)
        commands.append((ask.xhdr ? "XHDR Organization " : "HDR Organization ") + span);
    commands.append((ask.xover ? "XOVER " : "OVER ") + span);
}

NewsScan::ChunkOutcome NewsScan::readChunk(ArticleChunks &chunks, ChunkAsk ask, const ArticleHandler &onArticle,
                                           bool othersInFlight, NntpReply &reply)
{
    const ArticleRange chunk = chunks.current();
    const QByteArray span = spanText(chunk);
    QHash<long long, QByteArray> organizations;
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
                return ChunkOutcome::LogIn;
            m_useXhdr = true;
            return ChunkOutcome::AskAgain;
        } else if (reply.code != NntpCode::NoCurrentArticle && reply.code != NntpCode::NoArticleWithNumber
                   && !m_noOrganization) {
            logNoOrganization(reply);
        }
    }
    reply = m_nntp.readReply();
    if (reply.code == NntpCode::UnknownCommand && !ask.xover) {
        // RFC 2980 2.8: XOVER, the older name of OVER.
        m_useXover = true;
        if (othersInFlight)
            return ChunkOutcome::AskAgain;
        reply = m_nntp.command("XOVER " + span);
    }
    if (reply.code == NntpCode::LoginWanted)
        return ChunkOutcome::LogIn;
    if (reply.code == NntpCode::NoCurrentArticle || reply.code == NntpCode::NoArticleWithNumber) {
        // No article in the chunk (RFC 3977 8.3.2); servers before it said 420.
        chunks.advance(chunk.last, false);
        return ChunkOutcome::Read;
    }
    if (reply.code != NntpCode::OverviewFollows) {
        m_log.write(QStringLiteral("group %1: overview of %2 failed: %3")
                        .arg(m_group, QString::fromLatin1(span), replyText(reply)));
        throw NntpError("the overview could not be read");
    }
    long long previous = chunk.first - 1;
    long long handed = 0;
    bool refused = false;
    const bool whole = m_nntp.readBlock([&](QByteArrayView line) {
        const std::optional<OverviewLine> overview = parseOverviewLine(line);
        if (!overview)
            return;
        if (overview->number <= previous || overview->number > chunk.last) {
            refused = true;
            return;
        }
        if (handed == overviewChunk)
            return; // asked for again with the next chunk
        previous = overview->number;
        ++handed;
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
        onArticle(article);
    });
    if (refused) {
        m_log.write(QStringLiteral("group %1: the overview of %2 holds lines outside it or out of order; they "
                                   "are ignored")
                        .arg(m_group, QString::fromLatin1(span)));
    }
    const bool cut = handed == overviewChunk || !whole;
    chunks.advance(cut && handed > 0 ? previous : chunk.last, handed > 0);
    return ChunkOutcome::Read;
}

std::vector<long long> NewsScan::articleNumbers(ArticleRange chunk)
{
    std::vector<long long> numbers;
    if (m_listgroupRanges) {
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
                    && qsizetype(numbers.size()) < overviewChunk)
                    numbers.push_back(number);
            });
            return numbers;
        }
        // Servers before RFC 3977 list a whole group only (RFC 2980 2.5): a HEAD for every
        // number, chunk by chunk.
        m_listgroupRanges = false;
    }
    for (long long number = chunk.first; qsizetype(numbers.size()) < overviewChunk; ++number) {
        numbers.push_back(number);
        if (number == chunk.last)
            break;
    }
    return numbers;
}

long long NewsScan::scanHeads(ArticleRange range, const ArticleHandler &onArticle)
{
    ArticleChunks chunks(range, overviewChunk);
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
            m_log.write(QStringLiteral("group %1: HEAD %2 failed: %3; the scan of the group ends before it")
                            .arg(m_group)
                            .arg(number)
                            .arg(replyText(reply)));
            return number - 1;
        }
        if (askAgainFrom)
            chunks.advance(*askAgainFrom - 1, true);
        else
            chunks.advance(qsizetype(numbers.size()) == overviewChunk ? numbers.back() : chunk.last, !numbers.empty());
    }
    return range.last;
}

void NewsScan::readArticle(FetchedArticle &article)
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

void NewsScan::quit()
{
    m_nntp.quit();
}
