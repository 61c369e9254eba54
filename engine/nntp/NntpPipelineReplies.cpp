#include "engine/nntp/NntpPipeline.h"

#include "config/AnsiText.h"
#include "engine/nntp/HeaderWordDecoding.h"
#include "engine/nntp/Overview.h"

#include <algorithm>
#include <array>
#include <map>

// What the replies to each kind of request mean: a GROUP's numbers, a chunk's overview and
// fields read with HDR, the HEADs of a full-header scan, an article.

namespace {

// HEADs in flight at once.
constexpr std::size_t headsInFlight = 100;

} // namespace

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

void NntpPipeline::logHdrRefused(HdrField field, const NntpReply &reply)
{
    m_server.hdrRefused[std::size_t(field)] = true;
    const QString name = QString::fromLatin1(hdrFieldName(field));
    m_log(QStringLiteral("the news server gives no %1 (%2): no article matches by its %1").arg(name, replyText(reply)));
}

QHash<long long, QByteArray> NntpPipeline::readHdrValues(ArticleRange chunk)
{
    QHash<long long, QByteArray> values;
    m_nntp.readBlock([&](QByteArrayView line) {
        const qsizetype space = line.indexOf(' ');
        if (space <= 0)
            return;
        bool ok = false;
        const long long number = line.first(space).toLongLong(&ok);
        if (!ok || number < chunk.first || number > chunk.last || values.size() >= ScanPlan::chunkArticles)
            return;
        const QByteArrayView value = line.sliced(space + 1);
        // XHDR's word for an article without the field (RFC 2980 2.6); HDR leaves it empty.
        if (m_server.xhdr && value == "(none)")
            return;
        values.insert(number, value.toByteArray());
    });
    return values;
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

NntpPipeline::ChunkResult NntpPipeline::readChunk(ArticleRange chunk, const OverviewCommands &ask,
                                                  const ArticleHandler &onArticle, bool othersInFlight)
{
    const QByteArray span = rangeText(chunk);
    // By HdrField: the values of the fields asked for, by article number.
    std::array<QHash<long long, QByteArray>, hdrFields.size()> hdrValues;
    const auto asked = static_cast<std::size_t>(std::count(ask.hdr.begin(), ask.hdr.end(), true));
    std::size_t read = 0;
    NntpReply reply;
    for (const HdrField field : hdrFields) {
        if (!ask.asks(field))
            continue;
        reply = m_nntp.readReply();
        ++read;
        if (reply.code == NntpCode::HeadersFollow || reply.code == NntpCode::HeadFollows) {
            hdrValues[std::size_t(field)] = readHdrValues(chunk);
        } else if (reply.code == NntpCode::LoginWanted || (reply.code == NntpCode::UnknownCommand && !ask.xhdr)) {
            // The other fields and the overview already asked for are read and dropped, and the
            // chunk is asked for again: after the login, or with XHDR, all that servers older
            // than RFC 3977 know (RFC 2980 2.6).
            for (; read < asked; ++read)
                skipReply();
            skipReply();
            if (reply.code == NntpCode::LoginWanted)
                return {ChunkOutcome::LogIn, 0, false, reply};
            m_server.xhdr = true;
            return {ChunkOutcome::AskAgain, 0, false, reply};
        } else if (reply.code != NntpCode::NoCurrentArticle && reply.code != NntpCode::NoArticleWithNumber
                   && !m_server.hdrRefused[std::size_t(field)]) {
            logHdrRefused(field, reply);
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
        ScannedArticle article{overview->number,
                               overview->messageId.toByteArray(),
                               decodeHeaderValue(overview->subject),
                               std::nullopt,
                               std::nullopt,
                               std::nullopt,
                               {},
                               overview->references.toByteArray()};
        const auto hdrValue = [&](HdrField field) -> std::optional<QString> {
            const QHash<long long, QByteArray> &values = hdrValues[std::size_t(field)];
            const auto value = values.constFind(overview->number);
            if (value == values.cend())
                return std::nullopt;
            return decodeHeaderValue(*value);
        };
        if (m_fields.readsFrom())
            article.from = decodeHeaderValue(overview->from);
        article.organization = hdrValue(HdrField::Organization);
        if (ask.asks(HdrField::Newsgroups))
            article.newsgroups = hdrValue(HdrField::Newsgroups);
        else if (m_fields.newsgroupsForTerms && overview->xref)
            article.newsgroups = decodeRawText(newsgroupsOfXref(*overview->xref));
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
                                               + rangeText(chunk));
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
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt,
                                       {},
                                       headerField(header, "References").value_or(QByteArray())};
                // A field folded with a TAB reads as with a space, as in the overview (RFC 3977
                // 8.3.2), so a term matches in either mode.
                article.header = decodeHeaderValue(header.replace('\t', ' '));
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
        article.cut = !m_nntp.readBlock(
            [&](QByteArrayView line) { article.text.append(std::string_view(line.data(), std::size_t(line.size()))); });
        article.status = FetchedArticle::Status::Fetched;
    } else if (announcesBlock(article.reply.code)) {
        m_nntp.readBlock([](QByteArrayView) {});
    }
}
