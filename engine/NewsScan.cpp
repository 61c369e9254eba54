#include "engine/NewsScan.h"

#include "config/AnsiText.h"
#include "engine/EngineLog.h"
#include "engine/Overview.h"
#include "mail/mime/HeaderWordDecoding.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace {

// Articles asked for with one OVER or HDR command, and HEADs in flight at once.
constexpr long long overviewChunk = 10000;
constexpr long long headsInFlight = 100;

bool refusesReading(int code)
{
    return code == 480 || code == 481 || code == 482 || code == 502;
}

QString replyText(const NntpReply &reply)
{
    return QString::fromUtf8(reply.line).left(200);
}

// A line of the article as text: UTF-8 when it is valid UTF-8, else Windows-1252 already.
std::string articleLine(QByteArrayView line)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(line);
    if (utf8.hasError())
        return line.toByteArray().toStdString();
    return toAnsiReplacing(text);
}

} // namespace

NewsScan::NewsScan(const NntpServerAddress &server, const NntpClient::Limits &limits, ScanFields fields, EngineLog &log)
    : m_nntp(server, limits)
    , m_fields(fields)
    , m_log(log)
{
}

NewsScan::~NewsScan() = default;

void NewsScan::setShouldStop(std::function<bool()> shouldStop)
{
    m_shouldStop = shouldStop;
    m_nntp.shouldStop = std::move(shouldStop);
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
    return m_nntp.connectToServer();
}

void NewsScan::startReading()
{
    const NntpReply mode = m_nntp.command("MODE READER");
    if (refusesReading(mode.code))
        throw ReadingRefused(mode.line.toStdString());
}

std::optional<GroupNumbers> NewsScan::selectGroup(const std::string &group)
{
    m_group = fromAnsi(group);
    const NntpReply reply = m_nntp.command("GROUP " + QByteArray::fromStdString(group));
    if (refusesReading(reply.code))
        throw ReadingRefused(reply.line.toStdString());
    if (reply.code == 411) {
        m_log.write(QStringLiteral("group %1: no such group on the server (%2)").arg(m_group, replyText(reply)));
        return std::nullopt;
    }
    const QList<QByteArray> fields = reply.line.simplified().split(' ');
    bool countOk = false;
    bool firstOk = false;
    bool lastOk = false;
    GroupNumbers numbers;
    numbers.count = fields.value(1).toLongLong(&countOk);
    numbers.first = fields.value(2).toLongLong(&firstOk);
    numbers.last = fields.value(3).toLongLong(&lastOk);
    if (reply.code != 211 || !firstOk || !lastOk) {
        m_log.write(QStringLiteral("group %1: the server answered %2").arg(m_group, replyText(reply)));
        return std::nullopt;
    }
    return numbers;
}

void NewsScan::scan(ArticleRange range, const std::function<void(const ScannedArticle &)> &onArticle)
{
    if (m_fields.fullHeader)
        scanHeads(range, onArticle);
    else
        scanOverview(range, onArticle);
}

void NewsScan::scanOverview(ArticleRange range, const std::function<void(const ScannedArticle &)> &onArticle)
{
    const bool wantOrganization = m_fields.organization;
    for (long long chunkFirst = range.first; chunkFirst <= range.last; chunkFirst += overviewChunk) {
        stopIfAsked();
        const long long chunkLast = std::min(range.last, chunkFirst + overviewChunk - 1);
        const QByteArray span = QByteArray::number(chunkFirst) + '-' + QByteArray::number(chunkLast);
        // Both requests go out at once (RFC 3977 3.5); the organizations come back first.
        QHash<long long, QByteArray> organizations;
        if (wantOrganization)
            m_nntp.sendCommand((m_useXhdr ? "XHDR Organization " : "HDR Organization ") + span);
        m_nntp.sendCommand((m_useXover ? "XOVER " : "OVER ") + span);
        if (wantOrganization) {
            NntpReply reply = m_nntp.readReply();
            if (reply.code == 500 && !m_useXhdr) {
                // RFC 2980 2.6: servers older than RFC 3977 know only XHDR. The overview
                // already asked for is read and dropped, and the part is asked for again.
                m_useXhdr = true;
                if (m_nntp.readReply().code / 100 == 2)
                    m_nntp.readBlock([](QByteArrayView) {});
                chunkFirst -= overviewChunk;
                continue;
            }
            if (reply.code == 225 || reply.code == 221) {
                m_nntp.readBlock([&](QByteArrayView line) {
                    const qsizetype space = line.indexOf(' ');
                    if (space <= 0)
                        return;
                    bool ok = false;
                    const long long number = line.first(space).toLongLong(&ok);
                    if (ok)
                        organizations.insert(number, line.sliced(space + 1).toByteArray());
                });
            }
        }
        NntpReply reply = m_nntp.readReply();
        if (reply.code == 500 && !m_useXover) {
            // RFC 2980 2.8: XOVER, the older name of OVER.
            m_useXover = true;
            reply = m_nntp.command("XOVER " + span);
        }
        if (reply.code == 423)
            continue; // no article in this part of the range
        if (reply.code != 224) {
            m_log.write(QStringLiteral("group %1: overview of %2 failed: %3")
                            .arg(m_group, QString::fromLatin1(span), replyText(reply)));
            throw NntpError("the overview could not be read");
        }
        m_nntp.readBlock([&](QByteArrayView line) {
            const std::optional<OverviewLine> overview = parseOverviewLine(line);
            if (!overview)
                return;
            ScannedArticle article{
                overview->number, overview->messageId.toByteArray(), decodeHeaderValue(overview->subject), {}};
            if (m_fields.subject)
                article.text += article.subject + QLatin1Char('\n');
            if (m_fields.sender)
                article.text += decodeHeaderValue(overview->from) + QLatin1Char('\n');
            if (wantOrganization) {
                const auto organization = organizations.constFind(overview->number);
                if (organization != organizations.cend())
                    article.text += decodeHeaderValue(*organization);
            }
            onArticle(article);
        });
    }
}

void NewsScan::scanHeads(ArticleRange range, const std::function<void(const ScannedArticle &)> &onArticle)
{
    long long nextToSend = range.first;
    long long nextToRead = range.first;
    while (nextToRead <= range.last) {
        stopIfAsked();
        // Keep a window of requests in flight, so no reply waits for a round trip; it is
        // topped up once half of it is answered, with one write.
        if (nextToSend <= range.last && nextToSend - nextToRead <= headsInFlight / 2) {
            QList<QByteArray> requests;
            while (nextToSend <= range.last && nextToSend - nextToRead < headsInFlight)
                requests.append("HEAD " + QByteArray::number(nextToSend++));
            m_nntp.sendCommands(requests);
        }
        const long long number = nextToRead++;
        const NntpReply reply = m_nntp.readReply();
        if (reply.code == 423 || reply.code == 430)
            continue;
        if (reply.code != 221) {
            m_log.write(QStringLiteral("group %1: HEAD %2 failed: %3").arg(m_group).arg(number).arg(replyText(reply)));
            continue;
        }
        QByteArray header;
        m_nntp.readBlock([&](QByteArrayView line) {
            header += line;
            header += "\r\n";
        });
        onArticle({number, headerField(header, "Message-ID").value_or(QByteArray()),
                   decodeHeaderValue(headerField(header, "Subject").value_or(QByteArray())),
                   decodeHeaderValue(header)});
    }
}

FetchedArticle NewsScan::fetchArticle(long long number)
{
    FetchedArticle article;
    article.reply = m_nntp.command("ARTICLE " + QByteArray::number(number));
    if (article.reply.code == 423 || article.reply.code == 430) {
        article.status = FetchedArticle::Status::Gone;
        return article;
    }
    if (article.reply.code != 220) {
        article.status = FetchedArticle::Status::Refused;
        return article;
    }
    m_nntp.readBlock([&](QByteArrayView line) { article.lines.push_back(articleLine(line)); });
    article.status = FetchedArticle::Status::Fetched;
    return article;
}

void NewsScan::quit()
{
    m_nntp.quit();
}
