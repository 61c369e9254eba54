#include "engine/FilterPass.h"

#include "config/AnsiText.h"
#include "engine/EngineLog.h"
#include "engine/HeaderValues.h"
#include "engine/MailJournal.h"
#include "engine/Marks.h"
#include "engine/NewsServerAddress.h"
#include "engine/SettingsTerms.h"
#include "engine/compose/ArticleMail.h"
#include "engine/compose/CountedNoun.h"
#include "engine/compose/MailFields.h"
#include "engine/match/ArticleMatcher.h"
#include "engine/nntp/HeaderWordDecoding.h"
#include "engine/nntp/Overview.h"

#include <QDir>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

namespace {

// Commands in flight at once, and groups scanned together, with pipelining. A link of
// 20 Mbit/s and 100 ms holds 250 KB in flight, some 250 compressed articles.
constexpr std::size_t commandsInFlight = 1000;
constexpr std::size_t groupsInFlight = 1000;

// The longest time between two saves of the marks while groups go by, mailing or not.
constexpr qint64 marksSavePeriodMs = 5000;

// A group's first pass (or one after the server renumbered it) with no "#HEADNUM" cap.
constexpr long long firstPassArticles = 100;

// The first of the newest `count` (1 or more) articles up to `last`, never below 1. A server's
// numbers may be anywhere in 64 bits: no difference here can overflow.
long long firstOfNewest(long long last, long long count)
{
    return count < last ? last - count + 1 : 1;
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// RFC 4643 2.3: 481 the login is wrong, 482 and 502 to the login it may not be used now (too
// many connections for the user), 480 the server wants one; RFC 3977 3.2.1: 502 to reading, the
// session may not read at all.
QString readingRefusal(const QString &server, const ReadingRefused &refusal)
{
    const NntpReply reply = parseReply(QByteArray(refusal.what()));
    if (refusal.when() == ReadingRefused::When::LogIn && reply.code != NntpCode::LoginRefused)
        return QStringLiteral("the news server %1 refused the login: %2")
            .arg(server, NntpSession::loginRefusalWords(reply));
    if (reply.code == NntpCode::LoginRefused || reply.code == NntpCode::LoginNotNow)
        return QStringLiteral("the news server %1 refused the login").arg(server);
    if (reply.code == NntpCode::LoginWanted)
        return QStringLiteral("the news server %1 asks for a login, and none it takes is stored").arg(server);
    return QStringLiteral("the news server %1 refused reading").arg(server);
}

} // namespace

FilterPass::FilterPass(const Settings &settings, Marks &marks, MailJournal &journal, EngineLog &log,
                       PassOptions options)
    : m_settings(settings)
    , m_marks(marks)
    , m_journal(journal)
    , m_log(log)
    , m_options(std::move(options))
    , m_trusted(TrustedCertificates::load(QDir::currentPath()))
    , m_fields{settings.fullHeader, settings.subject, settings.sender, settings.organization}
{
}

FilterPass::~FilterPass() = default;

void FilterPass::stopIfAsked() const
{
    if (m_options.shouldStop && m_options.shouldStop())
        throw NntpError("stopped");
}

void FilterPass::buildMatcher()
{
    SettingsTerms read = readSettingsTerms(m_settings);
    for (const QString &refusal : read.refusals)
        m_log.write(refusal);
    m_termLines = std::move(read.lines);
    m_matcher = std::make_unique<ArticleMatcher>(
        std::move(read.terms), m_settings.caseSensitive ? LetterCase::Sensitive : LetterCase::Insensitive);
    // A header prefix has its header read although its box is not ticked.
    m_fields.fromForTerms = m_matcher->looksIn(TermField::From);
    m_fields.organizationForTerms = m_matcher->looksIn(TermField::Organization);
    m_fields.newsgroupsForTerms = m_matcher->looksIn(TermField::Newsgroups);
}

std::optional<QString> FilterPass::matchOf(int groupIndex, const ScannedArticle &article) const
{
    // An exclusion wins over every term and over the thread.
    const ArticleMatcher::Verdict verdict = m_matcher->match(groupIndex, headerValues(article, m_fields));
    if (verdict.excluded)
        return std::nullopt;
    if (verdict.inclusion)
        return m_termLines[*verdict.inclusion];
    if (!m_options.followReplies)
        return std::nullopt;
    if (const std::optional<QByteArray> parent = mailedReference(article.references))
        return QStringLiteral("reply to %1").arg(QString::fromLatin1(*parent));
    return std::nullopt;
}

std::optional<QByteArray> FilterPass::mailedReference(QByteArrayView references) const
{
    // RFC 5322 3.6.4: References lists the thread's Message-IDs, the parent last.
    qsizetype end = references.size();
    while (end > 0) {
        const qsizetype close = references.lastIndexOf('>', end - 1);
        if (close < 0)
            break;
        const qsizetype open = references.lastIndexOf('<', close);
        if (open < 0)
            break;
        const QByteArrayView id = references.sliced(open, close - open + 1);
        if (m_matchedIds.contains(id.toByteArray()) || m_journal.state(id) == MailJournal::State::Mailed)
            return id.toByteArray();
        end = open;
    }
    return std::nullopt;
}

bool FilterPass::run()
{
    const std::optional<NntpServerAddress> server = parseNewsServerAddress(m_settings.newsServer);
    if (!server) {
        const QString step = QStringLiteral("#NNTP %1 is no news server address (host, host:port or nntps://host:port)")
                                 .arg(quoted(fromAnsi(m_settings.newsServer)));
        m_log.write(step);
        failed(step);
        return false;
    }
    const QString hostAndPort = QStringLiteral("%1:%2").arg(server->host).arg(server->port);
    const QString where = hostAndPort + (server->tls ? QStringLiteral(" (TLS)") : QString());
    buildMatcher();
    m_news = std::make_unique<NewsScan>(*server, m_options.nntpLimits, m_fields, m_log);
    m_news->setShouldStop(m_options.shouldStop);
    m_news->setCompression(m_options.compression);
    m_news->addCaCertificates(m_options.caCertificates);
    m_news->trustCertificate(m_trusted.trusted(server->host, server->port));
    try {
        const NntpReply greeting = m_news->connectToServer();
        if (greeting.code != NntpCode::PostingAllowed && greeting.code != NntpCode::PostingProhibited) {
            m_log.write(QStringLiteral("news server %1 refused the connection: %2").arg(where, replyText(greeting)));
            failed(QStringLiteral("the news server %1 refused the connection").arg(hostAndPort), replyText(greeting));
            return false;
        }
        m_log.write(QStringLiteral("connected to news server %1").arg(where));
        m_news->startReading();
    } catch (const ReadingRefused &refusal) {
        m_log.write(
            QStringLiteral("news server %1 refused reading: %2").arg(where, QString::fromStdString(refusal.what())));
        failed(readingRefusal(hostAndPort, refusal), QString::fromStdString(refusal.what()));
        m_news->quit();
        return false;
    } catch (const NntpError &error) {
        m_log.write(QStringLiteral("cannot use news server %1: %2").arg(where, QString::fromStdString(error.what())));
        if (!(m_options.shouldStop && m_options.shouldStop()))
            failed(QStringLiteral("cannot use the news server %1").arg(hostAndPort),
                   QString::fromStdString(error.what()));
        return false;
    }
    const bool prefixedTerms = m_matcher->looksIn(TermField::Subject) || m_fields.fromForTerms
                               || m_fields.organizationForTerms || m_fields.newsgroupsForTerms;
    if (!m_settings.fullHeader && !m_settings.subject && !m_settings.sender && !m_settings.organization
        && !prefixedTerms && !m_options.followReplies)
        m_log.write(QStringLiteral("no header field is chosen to scan: nothing can match"));
    m_news->setWindow(m_options.pipelining ? commandsInFlight : 1);
    m_readable = readableGroups();
    bool connectionLost = false;
    try {
        // The first group alone, so that its numbers come in one round trip; the next groups'
        // numbers come along with its scan, each batch's with the scans before, in batches as
        // large as the window allows, and each group is scanned as soon as its numbers are read.
        stopIfAsked();
        const std::vector<std::string> first = nextBatch(1);
        m_batchSize = m_options.pipelining ? groupsInFlight : 1;
        m_news->scanGroups(first, *this);
    } catch (const ReadingRefused &refusal) {
        m_log.write(
            QStringLiteral("news server %1 refused reading: %2").arg(where, QString::fromStdString(refusal.what())));
        failed(readingRefusal(hostAndPort, refusal), QString::fromStdString(refusal.what()));
        m_news->quit();
        saveMarks(SaveWhen::Now);
        return false;
    } catch (const NntpError &error) {
        // Before the first reply the pass ends at its first group.
        const std::string &group = m_news->currentGroup().empty() && !m_readable.empty()
                                       ? m_settings.groups[m_readable.front()].name
                                       : m_news->currentGroup();
        m_log.write(QStringLiteral("group %1: %2").arg(fromAnsi(group), QString::fromStdString(error.what())));
        connectionLost = true;
        if (!(m_options.shouldStop && m_options.shouldStop()))
            failed(QStringLiteral("the connection to the news server %1 failed at group %2")
                       .arg(hostAndPort, fromAnsi(group)),
                   QString::fromStdString(error.what()));
    }
    if (!connectionLost)
        m_news->quit();
    m_mailer.reset();
    saveMarks(SaveWhen::Now);
    m_log.write(QStringLiteral("pass done: %1, %2 scanned, %3, %4 mailed")
                    .arg(counted(m_totals.groups, "group", "groups"), counted(m_totals.scanned, "article", "articles"),
                         counted(m_totals.matches, "match", "matches"))
                    .arg(m_totals.mailed));
    // A group left unscanned by a lost connection fails the pass; a stop asked for does not.
    return !connectionLost || (m_options.shouldStop && m_options.shouldStop());
}

ArticleRange FilterPass::rangeToScan(const Settings::Group &group, const GroupNumbers &numbers)
{
    const QString name = fromAnsi(group.name);
    const long long last = numbers.last;
    const long long newest = m_settings.headnum > 0 ? m_settings.headnum : firstPassArticles;
    std::optional<long long> mark = m_marks.mark(group.name);
    if (mark && last < *mark && !numbers.empty()) {
        m_log.write(QStringLiteral("group %1: the server renumbered it (newest article %2, mark %3); starting again "
                                   "from the newest %4")
                        .arg(name)
                        .arg(last)
                        .arg(*mark)
                        .arg(newest));
        mark.reset();
    }
    // Nothing after the mark; a mark of the largest number has no number after it.
    if (mark && *mark >= last)
        return {1, 0};
    ArticleRange range{std::max(numbers.first, 1LL), last};
    if (!mark) {
        range.first = std::max(range.first, firstOfNewest(last, newest));
        return range;
    }
    range.first = std::max(range.first, *mark + 1);
    if (m_settings.headnum > 0) {
        const long long capped = firstOfNewest(last, m_settings.headnum);
        if (capped > range.first) {
            m_log.write(QStringLiteral("group %1: articles %2-%3 skipped (Scan last %4)")
                            .arg(name)
                            .arg(range.first)
                            .arg(capped - 1)
                            .arg(m_settings.headnum));
            range.first = capped;
        }
    }
    return range;
}

std::vector<std::size_t> FilterPass::readableGroups() const
{
    std::vector<std::size_t> readable;
    std::set<std::string> names;
    for (std::size_t i = 0; i < m_settings.groups.size(); ++i) {
        const Settings::Group &group = m_settings.groups[i];
        if (!names.insert(group.name).second)
            continue; // scanned once, with its first line's terms
        // Neither a guess nor a second line: the reader's line is left for its owner to mend.
        if (m_marks.isUnreadable(group.name)) {
            m_log.write(QStringLiteral("group %1: its line in %2 cannot be read; the group is not scanned until it "
                                       "is mended")
                            .arg(fromAnsi(group.name), QString::fromLatin1(Marks::fileName)));
        } else {
            readable.push_back(i);
        }
    }
    return readable;
}

std::optional<ArticleRange> FilterPass::numbersRead(const std::string &name, const std::optional<GroupNumbers> &numbers)
{
    if (!numbers)
        return std::nullopt;
    ++m_totals.groups;
    GroupWork &work = m_work.at(name);
    const Settings::Group &group = m_settings.groups[work.group];
    work.range = rangeToScan(group, *numbers);
    const ArticleRange range = work.range;
    for (const MailJournal::Match &pending : m_journal.pending(QByteArray::fromStdString(group.name))) {
        if (pending.number < range.first || pending.number > range.last) // else the scan meets it again
            work.earlier.push_back({pending.number, pending.messageId, {}, QString::fromUtf8(pending.detail)});
    }
    if (range.first > range.last) {
        m_log.write(QStringLiteral("group %1: no new articles").arg(fromAnsi(group.name)));
        if (!m_marks.mark(group.name) && !m_options.dryRun && range.last > 0)
            moveMark(group.name, range.last);
        saveMarks(SaveWhen::Due);
    }
    return range;
}

void FilterPass::articleScanned(const std::string &group, const ScannedArticle &article)
{
    matchFound(m_work.at(group), article);
}

std::vector<std::string> FilterPass::nextGroups()
{
    return nextBatch(m_batchSize);
}

void FilterPass::matchFound(GroupWork &work, const ScannedArticle &article)
{
    const std::optional<QString> term = matchOf(int(work.group), article);
    if (!term)
        return;
    const Match &match = work.matches.emplace_back(Match{article.number, article.messageId, article.subject, *term});
    if (m_options.followReplies)
        m_matchedIds.insert(match.messageId);
    // Pending from the moment it is found, so that a pass that ends before its mail (a stop, a
    // lost connection) leaves it to the next pass, which finds it among the journal's pending
    // matches even when "Scan last" moves the scan past it. A Message-ID the journal knows is
    // left as it is: a crosspost mailed from another group stays mailed.
    if (!m_journal.state(match.messageId))
        record(MailJournal::State::Pending, m_settings.groups[work.group], match);
}

std::vector<std::string> FilterPass::nextBatch(std::size_t size)
{
    const std::size_t start = m_batchEnd;
    m_batchEnd = std::min(m_readable.size(), start + size);
    std::vector<std::string> names;
    for (std::size_t i = start; i < m_batchEnd; ++i) {
        const std::string &name = m_settings.groups[m_readable[i]].name;
        m_work.emplace(name, GroupWork{m_readable[i], {}, {}, {}, {}, 0, std::nullopt, std::nullopt, {}});
        names.push_back(name);
    }
    return names;
}

std::vector<long long> FilterPass::scanEnded(const std::string &name, std::optional<long long> scannedUpTo)
{
    GroupWork &work = m_work.at(name);
    const Settings::Group &group = m_settings.groups[work.group];
    // The scan may end early, before an article the server would not describe; nothing when
    // the group could not be selected again, or its range is empty.
    if (scannedUpTo && *scannedUpTo >= work.range.first) {
        work.scannedUpTo = scannedUpTo;
        // A range of a hostile server may hold nearly 2^63 numbers: the sum stops at the largest.
        const long long count = *work.scannedUpTo - work.range.first + 1;
        m_totals.scanned = count > std::numeric_limits<long long>::max() - m_totals.scanned
                               ? std::numeric_limits<long long>::max()
                               : m_totals.scanned + count;
        m_totals.matches += qsizetype(work.matches.size());
        m_log.write(QStringLiteral("group %1: articles %2-%3 scanned, %4")
                        .arg(fromAnsi(group.name))
                        .arg(work.range.first)
                        .arg(*work.scannedUpTo)
                        .arg(counted(qsizetype(work.matches.size()), "match", "matches")));
    } else {
        work.matches.clear(); // not one article: the mark stays as it was
    }
    // The matches whose articles are to be fetched, in order.
    std::vector<long long> numbers;
    const auto settle = [&](const Match &match, Found found) {
        if (const std::optional<Mailing> mailing = settleUnfetched(group, match, found)) {
            settled(work, match, found, *mailing);
            return;
        }
        work.wanted.push_back({match, found});
        numbers.push_back(match.number);
    };
    for (const Match &match : work.earlier)
        settle(match, Found::Earlier);
    for (const Match &match : work.matches)
        settle(match, Found::ThisPass);
    if (work.wanted.empty())
        finishGroup(work);
    return numbers;
}

void FilterPass::articleFetched(const std::string &name, long long number, FetchedArticle &fetched)
{
    GroupWork &work = m_work.at(name);
    const auto one = std::find_if(work.wanted.begin(), work.wanted.end(), [number](const Wanted &wanted) {
        return !wanted.fetched && wanted.match.number == number;
    });
    if (one == work.wanted.end())
        return; // not asked for by this pass
    one->fetched = true;
    settled(work, one->match, one->found,
            mailFetched(m_settings.groups[work.group], std::move(one->match), one->found, fetched));
    if (++work.fetched == work.wanted.size())
        finishGroup(work);
}

void FilterPass::settled(GroupWork &work, const Match &match, Found found, Mailing mailing)
{
    if (found == Found::ThisPass && mailing == Mailing::Unsettled
        && (!work.firstUnsettled || match.number < *work.firstUnsettled))
        work.firstUnsettled = match.number;
}

void FilterPass::finishGroup(GroupWork &work)
{
    mailDigest(work);
    if (!work.scannedUpTo)
        return;
    if (!m_options.dryRun)
        moveMark(m_settings.groups[work.group].name,
                 work.firstUnsettled ? *work.firstUnsettled - 1 : *work.scannedUpTo);
    saveMarks(SaveWhen::Due);
}

bool FilterPass::mailingStopped() const
{
    return m_mailFailed || (m_options.shouldStop && m_options.shouldStop());
}

QString FilterPass::described(const Settings::Group &group, const Match &match, Found found) const
{
    const QString name = fromAnsi(group.name);
    return found == Found::Earlier ? QStringLiteral("article %1 of %2 %3 (term %4, an earlier match)")
                                         .arg(match.number)
                                         .arg(name, QString::fromLatin1(match.messageId), quoted(match.term))
                                   : QStringLiteral("article %1 of %2 %3 (term %4)")
                                         .arg(match.number)
                                         .arg(name, quoted(oneLine(match.subject)), quoted(match.term));
}

std::optional<FilterPass::Mailing> FilterPass::settleUnfetched(const Settings::Group &group, const Match &match,
                                                               Found found)
{
    const QString what = described(group, match, found);
    switch (m_journal.state(match.messageId).value_or(MailJournal::State::Pending)) {
    case MailJournal::State::Mailed:
        m_log.write(m_journal.recordedGroup(match.messageId) == QByteArrayView(group.name)
                        ? QStringLiteral("%1: mailed already").arg(what)
                        : QStringLiteral("%1: mailed already from another group").arg(what));
        return Mailing::Settled;
    case MailJournal::State::Noticed:
        m_log.write(QStringLiteral("%1: a notice of it was mailed before; not mailed again").arg(what));
        return Mailing::Settled;
    case MailJournal::State::Refused:
        m_log.write(QStringLiteral("%1: refused by the mail server before; not mailed again").arg(what));
        return Mailing::Settled;
    case MailJournal::State::Gone:
        return Mailing::Settled;
    case MailJournal::State::Pending:
        break;
    }
    if (mailingStopped()) {
        record(MailJournal::State::Pending, group, match);
        return Mailing::Unsettled;
    }
    if (m_options.dryRun) {
        std::fprintf(m_options.dryRunOut, "would mail %s\n", what.toLocal8Bit().constData());
        m_log.write(QStringLiteral("would mail %1").arg(what));
        record(MailJournal::State::Mailed, group, match);
        return Mailing::Settled;
    }
    return std::nullopt;
}

FilterPass::Mailing FilterPass::mailFetched(const Settings::Group &group, Match match, Found found,
                                            FetchedArticle &article)
{
    // The journal may have settled it since it was asked for: a crosspost mailed from an
    // earlier group, or a failure that ends the mailing.
    if (const std::optional<Mailing> mailing = settleUnfetched(group, match, found))
        return *mailing;
    const QString name = fromAnsi(group.name);
    const QByteArray header = articleHeader(article.text);
    if (article.status == FetchedArticle::Status::Fetched && found == Found::Earlier) {
        // The number may hold another article after the server renumbered the group.
        if (headerField(header, "Message-ID").value_or(QByteArray()).trimmed() != match.messageId)
            article.status = FetchedArticle::Status::Gone;
        match.subject = decodeHeaderValue(headerField(header, "Subject").value_or(QByteArray()));
    }
    const QString what = described(group, match, found);
    if (article.status == FetchedArticle::Status::Gone) {
        m_log.write(QStringLiteral("%1: gone from the server before it could be mailed (%2)")
                        .arg(what, replyText(article.reply)));
        record(MailJournal::State::Gone, group, match);
        return Mailing::Settled;
    }
    if (article.status == FetchedArticle::Status::Refused) {
        m_log.write(
            QStringLiteral("%1: the server answered %2; tried again next pass").arg(what, replyText(article.reply)));
        record(MailJournal::State::Pending, group, match);
        return Mailing::Unsettled;
    }
    // A match that waited too long goes as a mail of its own, so that a refusal of it brings
    // its notice.
    if (!pendingTooLongSince(match)) {
        if (const std::optional<Mailing> kept = keepForDigest(group, match, found, article))
            return *kept;
    }
    if (!ensureMailer()) {
        record(MailJournal::State::Pending, group, match);
        return Mailing::Unsettled;
    }
    const ArticleNotice notice(name, match.messageId, oneLine(match.subject), header);
    return sent(group, match, what, notice,
                m_mailer->send(articleMail(name, match.term, match.messageId, oneLine(match.subject),
                                           std::move(article), m_options.nntpLimits.maxBlockBytes)));
}

void FilterPass::record(MailJournal::State state, const Settings::Group &group, const Match &match,
                        const QByteArray &refusal)
{
    if (state == MailJournal::State::Pending && m_journal.state(match.messageId) == MailJournal::State::Pending)
        return; // recorded already
    recorded(m_journal.record(
        state, journalMatch(group, match, state == MailJournal::State::Pending ? match.term.toUtf8() : refusal)));
}

MailJournal::Match FilterPass::journalMatch(const Settings::Group &group, const Match &match, const QByteArray &detail)
{
    return {match.messageId, QByteArray::fromStdString(group.name), match.number, detail};
}

// A journal that cannot be written can no longer keep the promise of one mail per match.
void FilterPass::recorded(const std::optional<QString> &failure)
{
    if (!failure)
        return;
    m_totals.recordsFailed = true;
    if (!m_mailFailed) {
        m_log.write(QStringLiteral("%1; no more mail in this pass").arg(*failure));
        failed(*failure);
        m_mailFailed = true;
    }
}

void FilterPass::moveMark(const std::string &group, long long mark)
{
    const std::optional<long long> old = m_marks.mark(group);
    if (old && *old == mark)
        return;
    m_marks.setMark(group, mark);
    m_marksChanged = true;
}

// The first mark moved at once, so that marks that cannot be written stop the mailing after
// one group; then every few seconds while groups go by, and when the pass ends. A save writes
// the whole file, so one per group would cost a pass time in the square of its groups. A mark
// saved late costs a crash no more than a scan of those groups again: what was mailed is in the
// journal, synced as each mail is accepted, and a match the journal holds as mailed is never
// mailed again.
void FilterPass::saveMarks(SaveWhen when)
{
    if (!m_marksChanged || m_options.dryRun)
        return;
    if (when == SaveWhen::Due && m_sinceMarksSaved.isValid() && m_sinceMarksSaved.elapsed() < marksSavePeriodMs)
        return;
    m_sinceMarksSaved.start();
    QString failure;
    if (m_marks.save(&failure)) {
        m_marksChanged = false;
        return;
    }
    m_log.write(QStringLiteral("%1: the marks stay as they were on disk; no more mail in this pass").arg(failure));
    failed(failure);
    m_mailFailed = true;
    m_totals.recordsFailed = true;
}

void FilterPass::failed(const QString &step, const QString &reply)
{
    if (!m_totals.failure)
        m_totals.failure = PassFailure{step, reply};
}
