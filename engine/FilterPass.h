#pragma once

#include "engine/ArticleMailer.h"
#include "engine/MailJournal.h"
#include "engine/NewsScan.h"
#include "engine/Settings.h"
#include "engine/compose/ArticleNotice.h"
#include "engine/compose/DigestMail.h"
#include "enginefiles/IniSettings.h"
#include "enginefiles/TrustedCertificates.h"

#include <QElapsedTimer>
#include <QSet>
#include <QSslCertificate>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class EngineLog;
class Marks;
class ArticleMatcher;

struct PassOptions {
    // Scan and log, print what would be mailed, mail nothing and move no mark.
    bool dryRun = false;
    std::FILE *dryRunOut = stdout;
    QList<QSslCertificate> caCertificates;
    QString caFile; // where caCertificates come from, for the mail server's TLS
    NntpClient::Limits nntpLimits;
    ArticleMailer::Limits mailLimits;
    // Ends the pass between two steps (and any wait for a server) when it returns true.
    std::function<bool()> shouldStop;
    // Several commands in flight at once (RFC 3977 3.5); without, one command at a time, for
    // measuring what pipelining saves.
    bool pipelining = true;
    // COMPRESS DEFLATE when the news server offers it.
    bool compression = true;
    // A mail per match, up to the limit of single mails, or one digest per group (vorpa.ini).
    IniSettings::Mail delivery;
    // How the mail server is logged in to: a password or an OAuth2 token (vorpa.ini).
    IniSettings::MailLogin mailLogin;
    // An article whose References name a Message-ID mailed before, or matched in this pass, is
    // a match too, its term "reply to <id>" (vorpa.ini [filters] follow-replies).
    bool followReplies = false;
};

// The step of a pass that failed, in words for the user ("the mail server HOST:PORT refused the
// login"), and what the server or the system said of it.
struct PassFailure {
    QString step;
    QString reply;
};

struct PassTotals {
    int groups = 0;
    long long scanned = 0;
    long long matches = 0;
    long long mailed = 0; // notices in a match's place too
    // Why matches wait for their mail: the last refusal of the mail server for its own state,
    // in words for the user; empty when there was none.
    QString waitingReason;
    // The mailing stopped because the journal or the marks could not be written.
    bool recordsFailed = false;
    // The first step that failed; nothing when the pass did all it set out to do (or was asked
    // to stop).
    std::optional<PassFailure> failure;
};

// One pass: every group of the settings is scanned from its mark, and the matching articles
// are mailed. The journal (MailJournal.h) is asked before every mail and told what became of
// it, the line on the disk before the log line: an article it knows as mailed or refused is
// never mailed again, whatever the marks say, and a match is recorded as pending as soon as
// it is found, so that one the pass could not mail (a mail server that failed, a stop, a lost
// connection) is mailed at a later pass even when "Scan last" moves the scan past it. A
// group's mark moves past an article only once it did not match or its mail is settled; the
// marks are saved when the first one moves, then every few seconds and at the end of the pass,
// never per group or mail. When the journal or the marks cannot be written, no more mail goes
// out in the pass. A match may go in its group's digest instead of a mail of its own
// (PassOptions::delivery): kept as the digest's row once its article is fetched, mailed with
// the group's others when the group's fetches are done, and journalled mailed only once the
// server accepted the digest; a digest not accepted leaves every match in it pending.
//
// What the mail server refuses (ArticleMailer's outcomes, MailRefusal.h): a mail refused for
// what it is (too large, its content) is replaced by a notice (ArticleNotice.h), recorded as
// noticed; a mail refused for the server's state (a quota, a rate, a full mailbox, a policy)
// leaves its match pending, and the next match is tried once: accepted, the refusal was about
// the one mail, which waits for the next pass while the mailing goes on; refused too, no more
// mail goes out in the pass. A match pending for longer than pendingDays is tried once more
// as a mail of its own (never in a digest), and gets the notice in place of its article when
// the server refuses it for its state again. A notice that is refused itself leaves its match
// pending.
class FilterPass : private ScanListener {
public:
    FilterPass(const Settings &settings, Marks &marks, MailJournal &journal, EngineLog &log, PassOptions options);
    ~FilterPass() override;

    // False when the news server could not be used at all, or when the connection was lost
    // before every group was scanned (unless the pass was asked to stop).
    bool run();
    const PassTotals &totals() const { return m_totals; }

    // A match that waited this long for its mail gets a notice in place of its article, so that
    // no match waits for ever on a server that refuses its mail.
    static constexpr int pendingDays = 3;

private:
    struct Match {
        long long number = 0;
        QByteArray messageId;
        QString subject;
        QString term;
    };
    // What became of one match in this pass.
    enum class Mailing { Settled, Unsettled };
    // Where a match comes from: this pass's scan, or the journal's pending matches.
    enum class Found { ThisPass, Earlier };

    // A match whose article is fetched, and where it comes from.
    struct Wanted {
        Match match;
        Found found;
        bool fetched = false;
    };
    // A match kept for its group's digest, and what the digest shows of it.
    struct Digested {
        Match match;
        Found found;
        DigestMail::Row row;
    };

    // A group of the pass: what its scan found and what is left to do before its mark moves.
    struct GroupWork {
        std::size_t group; // its index in the settings
        ArticleRange range;
        std::vector<Match> matches; // this pass's, in order
        std::vector<Match> earlier; // pending from a former pass, outside the range
        std::vector<Wanted> wanted; // the matches whose articles are asked for, in order
        std::size_t fetched; // how many of them came
        std::optional<long long> scannedUpTo; // nothing: not scanned, the mark stays
        std::optional<long long> firstUnsettled; // the first match of this pass left unsettled
        std::vector<Digested> digest; // the fetched matches that go in the group's digest, in order
    };

    void buildMatcher();
    // The groups whose marks can be read, by index in the settings, each once; the others are
    // logged.
    std::vector<std::size_t> readableGroups() const;
    // What the scan tells of each group (ScanListener): its range from its numbers and its mark,
    // its matches, its fetched articles mailed, and the mark moved once they are settled.
    std::optional<ArticleRange> numbersRead(const std::string &group,
                                            const std::optional<GroupNumbers> &numbers) override;
    void articleScanned(const std::string &group, const ScannedArticle &article) override;
    std::vector<long long> scanEnded(const std::string &group, std::optional<long long> scannedUpTo) override;
    void articleFetched(const std::string &group, long long number, FetchedArticle &article) override;
    // The next readable groups, at most m_batchSize of them.
    std::vector<std::string> nextGroups() override;
    // The next readable groups, at most `size` of them: their names.
    std::vector<std::string> nextBatch(std::size_t size);
    // Says which articles of the selected group the marks leave to scan, and logs those after
    // the mark that "Scan last" leaves out.
    ArticleRange rangeToScan(const Settings::Group &group, const GroupNumbers &numbers);
    // Why an article of the group is mailed: the term line that matches it, or "reply to <id>"
    // when it follows a thread that was mailed; nothing when it is not. The one place that
    // asks the terms of an article and its thread, in that order: what the terms say (an
    // exclusion too) comes before the thread.
    std::optional<QString> matchOf(int groupIndex, const ScannedArticle &article) const;
    // The Message-ID of References that was mailed (the journal's mailed IDs), or matched in
    // this pass, the nearest in the thread first; nothing when none was.
    std::optional<QByteArray> mailedReference(QByteArrayView references) const;
    // An article of the group's scan: kept, and recorded as pending, when it is a match.
    void matchFound(GroupWork &work, const ScannedArticle &article);
    void settled(GroupWork &work, const Match &match, Found found, Mailing mailing);
    // Mails the group's digest, then moves its mark past what is settled.
    void finishGroup(GroupWork &work);
    QString described(const Settings::Group &group, const Match &match, Found found) const;
    // What becomes of a match without fetching its article: settled by the journal, recorded
    // as pending when no more mail may go out, printed by a dry run; nothing when its article
    // is to be fetched and mailed.
    std::optional<Mailing> settleUnfetched(const Settings::Group &group, const Match &match, Found found);
    Mailing mailFetched(const Settings::Group &group, Match match, Found found, FetchedArticle &article);
    // Keeps a fetched match for its group's digest, when the delivery is by digest or this
    // pass sent its limit of single mails already, or leaves it out when the digest of another
    // group holds it (a crosspost): a kept match counts as settled until its digest goes out.
    // Nothing when the match is to go as a mail of its own.
    std::optional<Mailing> keepForDigest(const Settings::Group &group, const Match &match, Found found,
                                         const FetchedArticle &article);
    // Mails the group's digest of its kept matches, which are journalled mailed once the
    // server accepted it, and left pending, with the mark before them, when it did not.
    void mailDigest(GroupWork &work);
    // What the mail server made of a match's mail (`what` in words for the log), and of the
    // notice that goes in its place.
    Mailing sent(const Settings::Group &group, const Match &match, const QString &what, const ArticleNotice &notice,
                 const ArticleMailer::Result &result);
    Mailing sendNotice(const Settings::Group &group, const Match &match, const QString &what,
                       const ArticleNotice &notice, const QString &why);
    Mailing refusedForNow(const Settings::Group &group, const Match &match, const QString &what,
                          const ArticleMailer::Result &result);
    Mailing notSent(const Settings::Group &group, const Match &match, const QString &what,
                    const ArticleMailer::Result &result);
    // When the match was first recorded pending, if that was longer than pendingDays ago by the
    // journal's clock.
    std::optional<QDateTime> pendingTooLongSince(const Match &match) const;
    bool ensureMailer();
    // A pending match keeps its term; a refused or noticed one the server's refusal.
    void record(MailJournal::State state, const Settings::Group &group, const Match &match,
                const QByteArray &refusal = {});
    static MailJournal::Match journalMatch(const Settings::Group &group, const Match &match,
                                           const QByteArray &detail = {});
    // What a record's failure means for the pass: the records failed, and no more mail goes out.
    void recorded(const std::optional<QString> &failure);
    void moveMark(const std::string &group, long long mark);
    enum class SaveWhen { Due, Now };
    void saveMarks(SaveWhen when);
    bool mailingStopped() const;
    void stopIfAsked() const;
    // The pass failed at this step, unless an earlier one failed first.
    void failed(const QString &step, const QString &reply = {});
    PassFailure mailFailure(const ArticleMailer::Result &result) const;
    // Why a mail was not sent, for the log: the server's reply or the component's error, and a
    // failed login's words with it, since the reply alone does not say which login it refused.
    QString notSentWords(const ArticleMailer::Result &result) const;

    const Settings &m_settings;
    Marks &m_marks;
    MailJournal &m_journal;
    EngineLog &m_log;
    PassOptions m_options;
    // The certificates the user trusts, read once for the pass's news and mail servers.
    const TrustedCertificates m_trusted;
    std::unique_ptr<NewsScan> m_news;
    // The groups whose marks can be read; how many of them had their numbers asked for, and
    // how many at once from the second batch on; and the work of every group so far, by name.
    std::vector<std::size_t> m_readable;
    std::size_t m_batchEnd = 0;
    std::size_t m_batchSize = 1;
    std::map<std::string, GroupWork> m_work;
    std::unique_ptr<ArticleMailer> m_mailer;
    QString m_mailServer; // HOST:PORT of the mailer's server
    PassTotals m_totals;

    // What the scan reads of each article.
    ScanFields m_fields;
    // The Message-IDs of this pass's matches, in the order they were scanned, for the replies
    // to them.
    QSet<QByteArray> m_matchedIds;
    // The pass's terms, the general list's and every group's, and the line of each as
    // config.txt holds it.
    std::unique_ptr<ArticleMatcher> m_matcher;
    QStringList m_termLines;

    // Set once a mail failed or the records could not be written: nothing more is mailed.
    bool m_mailFailed = false;
    // The last mail was refused for the server's state: the next one decides whether the
    // mailing goes on.
    bool m_refusedForNow = false;

    // The single mails this pass tried; the Message-IDs in the digests not sent yet.
    int m_singleMails = 0;
    QSet<QByteArray> m_inDigests;

    // Marks moved since the last save, and when that was.
    bool m_marksChanged = false;
    QElapsedTimer m_sinceMarksSaved;
};
