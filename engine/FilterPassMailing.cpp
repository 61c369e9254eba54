// What a pass does with the mail of its matches: the mail's outcome (accepted, refused for what
// it is and replaced by a notice, refused for the server's state, failed), the group's digest,
// the mailer of the pass and a failed mail in words.

#include "engine/FilterPass.h"

#include "config/AnsiText.h"
#include "engine/EngineLog.h"
#include "engine/SmtpServerAddress.h"
#include "engine/compose/CountedNoun.h"

#include <QFile>

#include <utility>

// Turns the mailer's outcome into what becomes of the match: accepted is journalled mailed and
// settled, refused for what the mail is goes to a notice, deferred waits through refusedForNow
// unless the match has been pending past pendingDays, and failed or stopped goes to notSent.
FilterPass::Mailing FilterPass::sent(const Settings::Group &group, const Match &match, const QString &what,
                                     const ArticleNotice &notice, const ArticleMailer::Result &result)
{
    switch (result.outcome) {
    case ArticleMailer::Outcome::Accepted:
        // An accepted mail clears the flag, so the next deferral counts as a first one again and
        // the mailing goes on after it.
        m_refusedForNow = false;
        ++m_totals.mailed;
        // The journal line is written before the log line, so the log never says mailed ahead of
        // the journal.
        record(MailJournal::State::Mailed, group, match);
        m_log.write(QStringLiteral("%1: mailed to %2").arg(what, fromAnsi(m_settings.email)));
        return Mailing::Settled;
    case ArticleMailer::Outcome::Refused: {
        // The refusal's words and the server's reason make one text, logged here and passed to the
        // notice, which carries it in its mail and in the journal.
        const QString why = QStringLiteral("%1: %2").arg(QString::fromStdString(result.refusal.words()),
                                                         QString::fromStdString(result.reason));
        m_log.write(QStringLiteral("%1: %2; a notice goes in its place").arg(what, why));
        return sendNotice(group, match, what, notice, why);
    }
    case ArticleMailer::Outcome::Deferred:
        // Refused again after days of waiting: the notice goes in its place, so that no match
        // waits for ever on a server that will not take it.
        if (const std::optional<QDateTime> since = pendingTooLongSince(match)) {
            const QString why = QStringLiteral("it has waited for its mail since %1, more than %2 days, and the mail "
                                               "server still refuses it: %3")
                                    .arg(since->toString(Qt::ISODate))
                                    .arg(pendingDays)
                                    .arg(QString::fromStdString(result.reason));
            m_log.write(QStringLiteral("%1: %2; a notice goes in its place").arg(what, why));
            return sendNotice(group, match, what, notice, why);
        }
        return refusedForNow(group, match, what, result);
    // Both leave the switch for notSent, which stops the mailing; only Failed also fails the pass
    // there.
    case ArticleMailer::Outcome::Failed:
    case ArticleMailer::Outcome::Stopped:
        break;
    }
    return notSent(group, match, what, result);
}

FilterPass::Mailing FilterPass::sendNotice(const Settings::Group &group, const Match &match, const QString &what,
                                           const ArticleNotice &notice, const QString &why)
{
    // The notice is built with the same why that was logged, so the user reads in the mail why the
    // article is not there.
    const ArticleMailer::Result result = m_mailer->send(notice.mail(why));
    switch (result.outcome) {
    case ArticleMailer::Outcome::Accepted:
        m_refusedForNow = false;
        ++m_totals.mailed;
        // Recorded noticed with why as its detail, and counted in mailed like a mail of the
        // article.
        record(MailJournal::State::Noticed, group, match, why.toUtf8());
        m_log.write(
            QStringLiteral("%1: a notice mailed to %2 in its place (%3)").arg(what, fromAnsi(m_settings.email), why));
        return Mailing::Settled;
    case ArticleMailer::Outcome::Refused:
    // A refused or deferred notice goes through refusedForNow, so its match stays pending and a
    // second refusal in a row stops the mailing.
    case ArticleMailer::Outcome::Deferred:
        // A server that refuses a few lines of plain text refuses for its own state.
        return refusedForNow(group, match, QStringLiteral("%1 (its notice)").arg(what), result);
    case ArticleMailer::Outcome::Failed:
    case ArticleMailer::Outcome::Stopped:
        break;
    }
    return notSent(group, match, QStringLiteral("%1 (its notice)").arg(what), result);
}

// Lets one deferral pass and stops at the second in a row. Example: match A deferred sets the flag
// and A waits; match B is tried: accepted, sent clears the flag and mailing goes on; deferred too,
// m_mailFailed is set and B waits as well. waitingReason is overwritten each time, so the totals
// keep the last refusal.
FilterPass::Mailing FilterPass::refusedForNow(const Settings::Group &group, const Match &match, const QString &what,
                                              const ArticleMailer::Result &result)
{
    const QString reason = QString::fromStdString(result.reason);
    m_totals.waitingReason = QStringLiteral("the mail server refuses mail for now: %1").arg(reason);
    // Recorded pending in both branches, so the match is mailed at a later pass whatever the marks
    // say.
    record(MailJournal::State::Pending, group, match);
    if (!m_refusedForNow) {
        m_refusedForNow = true;
        m_log.write(QStringLiteral("%1: the mail server refused it for now: %2; it waits for the next pass, and the "
                                   "next match is tried")
                        .arg(what, reason));
        return Mailing::Unsettled;
    }
    // Two refusals in a row: the server refuses every mail for now. That is its state, which the
    // status tells with the matches that wait; an address it refuses is the settings' fault.
    m_mailFailed = true;
    // Only a refused address fails the pass; any other double deferral shows in waitingReason
    // alone.
    if (result.error == SendMailError::Mail_Destination_Error) {
        const PassFailure failure = mailFailure(result);
        failed(failure.step, failure.reply);
    }
    m_log.write(QStringLiteral("%1: the mail server refused it for now too: %2; no more mail in this pass, the "
                               "matches wait for the next")
                    .arg(what, reason));
    return Mailing::Unsettled;
}

// A Stopped outcome sets no failure, so a pass asked to stop reports none, but it still stops the
// mailing and leaves the match pending.
FilterPass::Mailing FilterPass::notSent(const Settings::Group &group, const Match &match, const QString &what,
                                        const ArticleMailer::Result &result)
{
    m_mailFailed = true;
    if (result.outcome == ArticleMailer::Outcome::Failed) {
        const PassFailure failure = mailFailure(result);
        failed(failure.step, failure.reply);
    }
    record(MailJournal::State::Pending, group, match);
    m_log.write(QStringLiteral("%1: mail to %2 failed: %3; tried again next pass")
                    .arg(what, fromAnsi(m_settings.email), notSentWords(result)));
    return Mailing::Unsettled;
}

// The crosspost check comes first, so a match already held in another group's unsent digest is
// settled here without using one of the single mails.
std::optional<FilterPass::Mailing> FilterPass::keepForDigest(const Settings::Group &group, const Match &match,
                                                             Found found, const FetchedArticle &article)
{
    const QString what = described(group, match, found);
    if (m_inDigests.contains(match.messageId)) {
        m_log.write(QStringLiteral("%1: in the digest of another group").arg(what));
        return Mailing::Settled;
    }
    const IniSettings::Mail &delivery = m_options.delivery;
    // An eachLimit of 0 means no limit. Example: with a limit of 5, the first five fetched matches
    // go as mails of their own and the sixth goes into its group's digest; the count is of mails
    // tried, not accepted.
    if (delivery.delivery == IniSettings::Delivery::Each
        && (delivery.eachLimit == 0 || m_singleMails < delivery.eachLimit)) {
        ++m_singleMails;
        return std::nullopt;
    }
    // at requires the group's work to exist in m_work, and throws std::out_of_range when it does
    // not.
    m_work.at(group.name)
        .digest.push_back({match, found, DigestMail::rowOf(article.text, match.messageId, match.term)});
    // Visible to keepForDigest for other groups until mailDigest takes the digest out.
    m_inDigests.insert(match.messageId);
    return Mailing::Settled;
}

void FilterPass::mailDigest(GroupWork &work)
{
    // The rows are taken out whatever the outcome, and their IDs leave m_inDigests, so from here a
    // crosspost in a later group is judged by the journal instead.
    std::vector<Digested> kept = std::exchange(work.digest, {});
    for (const Digested &one : kept)
        m_inDigests.remove(one.match.messageId);
    // A match the journal settled meanwhile (a crosspost mailed from another group) stays out.
    std::erase_if(kept, [this](const Digested &one) { return m_journal.isSettled(one.match.messageId); });
    if (kept.empty())
        return;
    const Settings::Group &group = m_settings.groups[work.group];
    const QString what = QStringLiteral("the digest of %1 in %2")
                             .arg(counted(qsizetype(kept.size()), "match", "matches"), fromAnsi(group.name));
    // Each kept match goes to settled as unsettled, which keeps the group's mark before it.
    const auto leftPending = [&](const QString &why) {
        for (const Digested &one : kept)
            settled(work, one.match, one.found, Mailing::Unsettled);
        m_log.write(QStringLiteral("%1: %2; its matches are tried again next pass").arg(what, why));
    };
    // A mailing stopped earlier or a mail server address that cannot be read leaves every row
    // pending without a try.
    if (mailingStopped() || !ensureMailer()) {
        leftPending(QStringLiteral("no more mail in this pass"));
        return;
    }
    DigestMail digest(fromAnsi(group.name));
    for (const Digested &one : kept)
        digest.add(one.row);
    const ArticleMailer::Result result = m_mailer->send(digest.mail());
    if (result.outcome != ArticleMailer::Outcome::Accepted) {
        // Whatever the refusal, no match of a digest is given up: the next pass tries them again,
        // and a match that waited too long then gets its notice. A refusal is the server's state
        // (or the digest's size), which the status tells; only a failure fails the pass.
        m_mailFailed = true;
        const QString reason = QString::fromStdString(result.reason);
        if (result.outcome == ArticleMailer::Outcome::Deferred || result.outcome == ArticleMailer::Outcome::Refused) {
            m_totals.waitingReason = QStringLiteral("the mail server refused a digest: %1").arg(reason);
            leftPending(QStringLiteral("the mail server refused it: %1").arg(reason));
            return;
        }
        if (result.outcome == ArticleMailer::Outcome::Failed) {
            const PassFailure failure = mailFailure(result);
            failed(failure.step, failure.reply);
        }
        leftPending(QStringLiteral("mail to %1 failed: %2").arg(fromAnsi(m_settings.email), notSentWords(result)));
        return;
    }
    // Every row counts as one mail in the totals, though the server took one message.
    m_totals.mailed += qsizetype(kept.size());
    // Every match of the digest in one write and one sync: a kill leaves them all mailed or
    // all pending, never the digest's rows split between two digests.
    std::vector<MailJournal::Match> mailed;
    mailed.reserve(kept.size());
    for (const Digested &one : kept)
        mailed.push_back(journalMatch(group, one.match));
    // recorded turns a journal write failure into failed records and no more mail in the pass.
    recorded(m_journal.record(MailJournal::State::Mailed, mailed));
    for (const Digested &one : kept) {
        m_log.write(QStringLiteral("%1: mailed in the digest to %2")
                        .arg(described(group, one.match, one.found), fromAnsi(m_settings.email)));
    }
}

// The bound is inclusive. Example: pending since day 1 at noon, with pendingDays 3, is too long
// from day 4 at noon on. Nothing when the journal holds no pending time for the ID.
std::optional<QDateTime> FilterPass::pendingTooLongSince(const Match &match) const
{
    std::optional<QDateTime> since = m_journal.pendingSince(match.messageId);
    if (since && since->addDays(pendingDays) <= m_journal.now())
        return since;
    return std::nullopt;
}

// Builds the mailer on first need, so a pass without mail never reads the SMTP address; later
// calls reuse it.
bool FilterPass::ensureMailer()
{
    if (m_mailer)
        return true;
    const auto smtp = SmtpServerAddress::parse(m_settings.smtpServer);
    if (!smtp) {
        const QString step = QStringLiteral(
                                 "#SMTP \"%1\" is no mail server address (host, host:port, smtp://host[:port] or "
                                 "smtps://host[:port])")
                                 .arg(fromAnsi(m_settings.smtpServer));
        m_log.write(step);
        failed(step);
        // m_mailer stays empty, and the mailing stops so that no further mail asks for it.
        m_mailFailed = true;
        return false;
    }
    // mailFailure names the server by this text, so it is set before any result can reach it.
    m_mailServer = QStringLiteral("%1:%2").arg(QString::fromStdString(smtp->host)).arg(smtp->port);
    m_mailer = std::make_unique<ArticleMailer>(*smtp, m_settings.email, m_options.mailLimits,
                                               QFile::encodeName(m_options.caFile).toStdString(), m_options.mailLogin,
                                               m_log);
    m_mailer->setShouldStop(m_options.shouldStop);
    m_mailer->setTrustedCertificate(m_trusted.trusted(QString::fromLatin1(smtp->host), smtp->port));
    return true;
}

// Maps the mailer's error to the failed step in words and the server's reply. A login refusal is
// told apart by its fault; one without a fault gets the plain login wording.
PassFailure FilterPass::mailFailure(const ArticleMailer::Result &result) const
{
    const QString reply = QString::fromStdString(result.reason);
    switch (result.error) {
    case SendMailError::Authentication_Failed:
        switch (result.loginFault) {
        case ArticleMailer::LoginFault::None:
            break;
        case ArticleMailer::LoginFault::PasswordsRefused:
            return {QStringLiteral("the mail server %1 refused the login: %2")
                        .arg(m_mailServer, QString::fromStdString(ArticleMailer::passwordsRefusedAdvice())),
                    reply};
        case ArticleMailer::LoginFault::TokenRefused:
            return {QStringLiteral("the mail server %1 refused the OAuth2 token from %2")
                        .arg(m_mailServer, QString::fromStdString(result.tokenSource)),
                    reply};
        case ArticleMailer::LoginFault::NoToken:
            // The reply is already in the step here, so the failure's reply is left empty.
            return {QStringLiteral("no OAuth2 token for the mail server %1: %2").arg(m_mailServer, reply), {}};
        }
        return {QStringLiteral("the mail server %1 refused the login").arg(m_mailServer), reply};
    case SendMailError::Mail_Destination_Error:
        return {
            QStringLiteral("the mail server %1 refused the address %2").arg(m_mailServer, fromAnsi(m_settings.email)),
            reply};
    case SendMailError::Tls_Error:
        return {QStringLiteral("TLS with the mail server %1 failed").arg(m_mailServer), reply};
    case SendMailError::Network_Down:
    case SendMailError::Network_Unreachable:
    case SendMailError::Host_Unreachable:
    case SendMailError::Connection_Refused:
    case SendMailError::Address_Resolution_Error:
    case SendMailError::Address_Not_Available:
        return {QStringLiteral("cannot reach the mail server %1").arg(m_mailServer), reply};
    default:
        return {QStringLiteral("the mail server %1 did not take the mail").arg(m_mailServer), reply};
    }
}

// Only a failed login adds the step's words. Example: a refused password gives "the mail server
// HOST:PORT refused the login: <advice>: <reply>"; a missing token, whose reply is empty, gives
// the step alone.
QString FilterPass::notSentWords(const ArticleMailer::Result &result) const
{
    if (result.error != SendMailError::Authentication_Failed)
        return QString::fromStdString(result.reason);
    const PassFailure failure = mailFailure(result);
    return failure.reply.isEmpty() ? failure.step : QStringLiteral("%1: %2").arg(failure.step, failure.reply);
}
