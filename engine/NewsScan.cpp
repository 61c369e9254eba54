/*
 * Runs one news reader session: m_session opens the connection, the opening learns what the server
 * offers, and the groups go to m_pipeline, which sends the commands and reads the replies. The
 * calls go in this order: connectToServer(), then startReading() once the greeting allows reading,
 * then scanGroups(), then quit(). m_selected records which group the server has selected. It is
 * cleared whenever a new connection or session starts, because the server then has none selected.
 * The pipeline can reopen a lost connection through the callback set in the constructor, which
 * repeats the same opening.
 */
#include "engine/NewsScan.h"

#include "engine/EngineLog.h"
#include "engine/nntp/Overview.h"
#include "netrc/Netrc.h"

// Members are initialised in declaration order, so m_nntp exists before m_session and m_pipeline
// are built on it.
NewsScan::NewsScan(const NntpServerAddress &server, const NntpClient::Limits &limits, ScanFields fields, EngineLog &log)
    : m_nntp(server, limits)
    , m_fields(fields)
    , m_log(log)
    , m_session(m_nntp, NntpSession::RefusedLogin::ReadsWithoutIt, NntpSession::Compression::WhenOffered,
                [this](NntpSession::Step step, const NntpReply &reply) { logSessionStep(step, reply); })
    , m_pipeline(m_nntp, m_selected, fields, [&log](const QString &line) { log.write(line); })
{
    // A reopened connection must greet with 200 or 201, as the first one did. Any other greeting
    // throws NntpError with at most 200 characters of the reply; a good greeting goes through
    // startReading() again.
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
    // A new connection has no group selected. Keeping the old name could skip a GROUP that is
    // needed.
    m_selected.reset();
    return m_session.connect();
}

void NewsScan::startReading()
{
    // The warning is written before the opening can send the password.
    const std::optional<NetrcLogin> &login = m_nntp.login();
    // The login's password in a ~/.netrc that others may read is theirs too.
    if (login && login->readableByOthers)
        m_log.write(netrcReadableWarning());
    const NntpSession::Opening opening = m_session.startReading();
    // A refused login throws with When::LogIn; any other refusal to read throws without it.
    if (opening.outcome == NntpSession::Outcome::LoginRefused)
        throw ReadingRefused(opening.reply.line.toStdString(), ReadingRefused::When::LogIn);
    if (opening.outcome == NntpSession::Outcome::ReadingRefused)
        throw ReadingRefused(opening.reply.line.toStdString());
    // What the scan asks for comes from the server's list when it gave one: without OVER or
    // HDR, the older XOVER and XHDR (RFC 2980) are all the server may know. A server that lists
    // nothing teaches its overview commands by trial, with one chunk before the others.
    if (const std::optional<NntpCapabilities> &capabilities = m_session.capabilities()) {
        ServerChoices &server = m_pipeline.server();
        // The OR keeps a fallback that was already learnt as true. Only a capability list without
        // OVER or HDR turns a fallback on, so a list with both keeps the newer commands.
        server.overviewKnown = true;
        server.xover = server.xover || !capabilities->over;
        server.xhdr = server.xhdr || !capabilities->hdr;
    }
    // Only a scan that looks in Newsgroups through overviews needs to know whether Xref is among
    // the overview's fields.
    if (m_fields.newsgroupsForTerms && !m_fields.fullHeader)
        readOverviewFormat();
}

void NewsScan::readOverviewFormat()
{
    // RFC 3977 8.4: the overview's fields; a server that does not list them is read with HDR.
    const NntpReply reply = m_nntp.command("LIST OVERVIEW.FMT");
    QList<QByteArray> format;
    // Any other reply leaves the format empty, and no block is read after it.
    if (reply.code == NntpCode::ListFollows)
        m_nntp.readBlock([&format](QByteArrayView line) { format.append(line.toByteArray()); });
    m_pipeline.server().overviewXref = overviewFormatHasXref(format);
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
        // The new session starts with no group selected.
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

ScanPlan NewsScan::planFor(ScanListener &listener)
{
    // With a window of 1, the plan scans one group at a time instead of pipelining its commands.
    return {listener, m_fields, m_pipeline.server(),
            m_pipeline.window() > 1 ? ScanPlan::Mode::Pipelined : ScanPlan::Mode::OneGroupAtATime};
}

void NewsScan::scanGroups(const std::vector<std::string> &groups, ScanListener &listener)
{
    ScanPlan plan = planFor(listener);
    // The first groups' numbers are asked for before the pipeline runs.
    plan.askNumbers(groups);
    m_pipeline.run(plan);
}

void NewsScan::quit()
{
    m_nntp.quit();
}
