#include "engine/NewsScan.h"

#include "config/AnsiText.h"
#include "engine/EngineLog.h"
#include "netrc/Netrc.h"

#include <algorithm>
#include <map>

namespace {

// The callbacks of a ScanBatch and its NextGroups, told what a scan hears.
class BatchListener : public ScanListener {
public:
    BatchListener(ScanBatch &batch, const NextGroups &next)
        : m_batch(batch)
        , m_next(next)
    {
    }

    std::optional<ArticleRange> numbersRead(const std::string &group,
                                            const std::optional<GroupNumbers> &numbers) override
    {
        if (!m_next.scanOf)
            return std::nullopt;
        const auto index = std::find(m_batch.nextGroups.begin(), m_batch.nextGroups.end(), group);
        std::optional<GroupScan> scan = m_next.scanOf(std::size_t(index - m_batch.nextGroups.begin()), numbers);
        if (!scan)
            return std::nullopt;
        m_batch.scans.push_back(std::move(*scan));
        return m_batch.scans.back().range;
    }

    void articleScanned(const std::string &group, const ScannedArticle &article) override
    {
        scanOf(group).onArticle(article);
    }

    std::vector<long long> scanEnded(const std::string &group, std::optional<long long> scannedUpTo) override
    {
        GroupScan &scan = scanOf(group);
        scan.scannedUpTo = scannedUpTo;
        return scan.onScanned ? scan.onScanned(scan) : std::vector<long long>();
    }

    void articleFetched(const std::string &group, long long, FetchedArticle &article) override
    {
        scanOf(group).onFetched(m_fetched[group]++, article);
    }

    std::vector<std::string> nextGroups() override
    {
        m_batch.nextGroups = m_next.following ? m_next.following() : std::vector<std::string>();
        return m_batch.nextGroups;
    }

private:
    GroupScan &scanOf(const std::string &group)
    {
        return *std::find_if(m_batch.scans.begin(), m_batch.scans.end(),
                             [&](const GroupScan &scan) { return scan.group == group; });
    }

    ScanBatch &m_batch;
    const NextGroups &m_next;
    std::map<std::string, std::size_t> m_fetched; // articles fetched so far, by group
};

} // namespace

NewsScan::NewsScan(const NntpServerAddress &server, const NntpClient::Limits &limits, ScanFields fields, EngineLog &log)
    : m_nntp(server, limits)
    , m_fields(fields)
    , m_log(log)
    , m_session(m_nntp, NntpSession::RefusedLogin::ReadsWithoutIt, NntpSession::Compression::WhenOffered,
                [this](NntpSession::Step step, const NntpReply &reply) { logSessionStep(step, reply); })
    , m_pipeline(m_nntp, m_selected, fields, [&log](const QString &line) { log.write(line); })
{
    m_pipeline.setReopen([this] {
        const NntpReply greeting = connectToServer();
        if (greeting.code != NntpCode::PostingAllowed && greeting.code != NntpCode::PostingProhibited)
            throw NntpError("the server refused the connection again: " + greeting.line.left(200).toStdString());
        startReading();
    });
}

NewsScan::~NewsScan() = default;

void NewsScan::setShouldStop(std::function<bool()> shouldStop)
{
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
    // What the scan asks for comes from the server's list when it gave one: without OVER or
    // HDR, the older XOVER and XHDR (RFC 2980) are all the server may know. A server that lists
    // nothing teaches its overview commands by trial, with one chunk before the others.
    if (const std::optional<NntpCapabilities> &capabilities = m_session.capabilities()) {
        ServerChoices &server = m_pipeline.server();
        server.overviewKnown = true;
        server.xover = server.xover || !capabilities->over;
        server.xhdr = server.xhdr || !capabilities->hdr;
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
    return m_pipeline.selectGroups(groups);
}

long long NewsScan::scan(ArticleRange range, const ArticleHandler &onArticle)
{
    return m_pipeline.scan(range, onArticle);
}

ScanPlan NewsScan::planFor(ScanListener &listener)
{
    return {listener, m_fields, m_pipeline.server(),
            m_pipeline.window() > 1 ? ScanPlan::Mode::Pipelined : ScanPlan::Mode::OneGroupAtATime};
}

void NewsScan::scanGroups(const std::vector<std::string> &groups, ScanListener &listener)
{
    ScanPlan plan = planFor(listener);
    plan.askNumbers(groups);
    m_pipeline.run(plan);
}

void NewsScan::scanGroups(ScanBatch &batch, const NextGroups &next)
{
    // The batch's chunks go out together, whatever the server lists: its caller chose them.
    m_pipeline.server().overviewKnown = true;
    BatchListener listener(batch, next);
    ScanPlan plan = planFor(listener);
    const std::size_t known = batch.scans.size();
    for (std::size_t i = 0; i < known; ++i)
        plan.addScan(batch.scans[i].group, batch.scans[i].range);
    plan.askNumbers(batch.nextGroups);
    m_pipeline.run(plan);
}

void NewsScan::quit()
{
    m_nntp.quit();
}
