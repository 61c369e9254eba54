/*
 * Drives the reading session's commands. selectGroups pipelines GROUPs a window at a time. run
 * pulls requests from a ScanPlan, writes them in batches and reads the replies in the order sent,
 * passing each to the read overload for its kind. The InFlight deque and m_commandsInFlight mirror
 * what the server still owes, and m_selectedAfterSent says which group will be selected once it is
 * answered, so a GROUP goes first only when needed. On a 480 or a late article, what is in flight
 * is drained or dropped, handed back with askAgain, and the counters reset.
 */
#include "engine/nntp/NntpPipeline.h"

#include "config/AnsiText.h"

namespace {

ScanPlan::GroupId groupOf(const ScanPlan::Request &request)
{
    // Every request kind carries its group, so the visitor returns it whichever alternative is
    // held.
    return std::visit([](const auto &asked) { return asked.group; }, request);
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
    // Counts replies by building the very commands the request sends, so the count always matches
    // appendCommands: an ArticleRequest gives 1, a GroupRequest 0.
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
    // An unset shouldStop never stops the run.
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
        // Windows of at most m_window GROUPs: with 250 groups and a window of 100, the writes
        // cover groups 0–99, 100–199 and 200–249.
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
                // next still points at the group answered with 480, so the outer loop sends it and
                // the rest of its window again after the login.
                break;
            }
            numbers[next] = groupReply(groups[next], reply);
        }
    }
    return numbers;
}

long long NntpPipeline::scan(ArticleRange range, const ArticleHandler &onArticle)
{
    return m_fields.fullHeader ? scanHeads(range, onArticle) : scanOverview(range, onArticle);
}

void NntpPipeline::logInAfter(const NntpReply &reply)
{
    // Already logged in, a 480 means the login did not help.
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
    // The same checks that come first in logInAfter, so true means logInAfter goes on to send a
    // login rather than throw.
    return !m_nntp.authenticated() && !m_nntp.loginRefusal() && m_nntp.login();
}

void NntpPipeline::endFetch(ScanPlan::GroupId group, const NntpReply &reply)
{
    // insert's second is false for a group already ended, so the log line and the plan's endFetch
    // come once per group.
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
    // A dropped GROUP reply still changes what the server has selected, so m_selected follows it.
    if (group && reply.code == NntpCode::GroupSelected)
        m_selected = *group;
    else if (announcesBlock(reply.code))
        m_nntp.readBlock([](QByteArrayView) {});
}

// The run: what the plan asks goes out in as few writes as the window allows, and each reply
// is read in order and taken for the request it answers.

void NntpPipeline::run(ScanPlan &plan)
{
    m_plan = &plan;
    m_inFlight.clear();
    m_commandsInFlight = 0;
    // Nothing is in flight yet, so the selection after everything sent is the session's own.
    m_selectedAfterSent = m_selected;
    m_refusal.reset();
    for (;;) {
        // Groups the plan hands out alone are read synchronously by scanAlone, so they run only
        // with an empty pipeline, where no other replies can come in between.
        while (m_inFlight.empty()) {
            const std::optional<ScanPlan::GroupId> alone = plan.nextAlone();
            if (!alone)
                break;
            scanAlone(*alone);
        }
        topUp();
        // topUp always takes a request when nothing is in flight, so an empty pipeline here means
        // the plan has nothing left.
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
    // No GROUP when the session already has the group selected; an empty reply from selectGroups
    // leaves scannedUpTo empty.
    if (m_selected == name || selectGroups({name}).front()) {
        scannedUpTo = scan(m_plan->range(group),
                           [this, group](const ScannedArticle &article) { m_plan->articleScanned(group, article); });
    }
    // The synchronous scan may have changed the selection, so the pipelined view starts again from
    // it.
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
    // Takes at least one request when nothing is in flight, so a request with more commands than
    // the window still goes; otherwise it stops at the window, which the last request may
    // overshoot.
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
    // A GroupRequest always sends its GROUP, because that reply is its answer; the other kinds
    // send one only when another group will be selected by then.
    InFlight asked{request, std::holds_alternative<ScanPlan::GroupRequest>(request) || m_selectedAfterSent != group};
    if (asked.select)
        commands.append("GROUP " + QByteArray::fromStdString(group));
    // Updated at send time, so the next request for the same group in this batch needs no GROUP.
    m_selectedAfterSent = group;
    std::visit([&](const auto &kind) { appendCommands(commands, kind); }, request);
    m_commandsInFlight += commandsOf(asked);
    m_inFlight.push_back(asked);
}

void NntpPipeline::readNext()
{
    const InFlight asked = m_inFlight.front();
    m_inFlight.pop_front();
    // The front entry is answered next, since replies come in order; it leaves the counters before
    // its replies are read, so a re-ask below holds only the later entries.
    m_commandsInFlight -= commandsOf(asked);
    m_plan->left(asked.request);
    const std::string group = m_plan->name(groupOf(asked.request));
    setCurrentGroup(group);
    std::optional<GroupNumbers> numbers;
    if (asked.select) {
        const NntpReply reply = m_nntp.readReply();
        // Each GROUP reply replaces the refusal, which covers the replies after it until the next
        // GROUP.
        m_refusal.reset();
        if (reply.code == NntpCode::LoginWanted && canLogIn()) {
            // This request's own remaining replies are drained first; askAgainAfterLogin then
            // drains the later entries before logging in.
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
            // canLogIn was false here, and logInAfter throws in each case that makes it false.
            if (reply.code == NntpCode::LoginWanted)
                logInAfter(reply); // no login to be had: reading is refused
            numbers = groupReply(group, reply);
            if (!numbers)
                m_refusal = reply;
        }
        // After a refused GROUP the server's selection is unknown, so a later request for this
        // group sends GROUP again.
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
            // The article's own reply is read and dropped; the group's refusal stands as its
            // answer.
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
        // Only a session that can be reopened survives a late article; otherwise the timeout ends
        // the run.
        if (!m_reopen)
            throw;
        articleTimedOut(request, timeout);
        return;
    }
    m_plan->articleFetched(request, article);
    // A 480 that gets this far had no login to be had.
    if (article.reply.code == NntpCode::LoginWanted)
        endFetch(request.group, article.reply);
}

void NntpPipeline::skipAfterGroup(const InFlight &asked)
{
    // Reads as many replies as the request sent commands after its GROUP.
    for (std::size_t reply = repliesAfterGroup(asked.request); reply > 0; --reply)
        skipReply();
}

void NntpPipeline::askAgainAfterLogin(const InFlight &asked, const NntpReply &reply)
{
    std::vector<ScanPlan::Request> again{asked.request};
    for (const InFlight &later : m_inFlight) {
        // Each later entry is drained in send order: its GROUP reply first, which may still change
        // the selection, then the rest.
        if (later.select)
            skipReply(m_plan->name(groupOf(later.request)));
        skipAfterGroup(later);
        m_plan->left(later.request);
        again.push_back(later.request);
    }
    m_inFlight.clear();
    m_commandsInFlight = 0;
    // The request that met the 480 leads, followed by the later ones in the order they were sent.
    m_plan->askAgain(again);
    // Nothing is in flight now, so the selection expected is the session's actual one.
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
    // Reported to the plan as a reply with code 0 whose line is the timeout's text.
    article.reply = {0, what.toUtf8()};
    m_plan->articleFetched(request, article);
    std::vector<ScanPlan::Request> again;
    // The later entries' replies are not read, because the connection is opened again below.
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
