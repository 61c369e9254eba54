#pragma once

#include "engine/ArticleMailer.h"
#include "engine/NewsScan.h"
#include "engine/Settings.h"

#include <QSet>
#include <QSslCertificate>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

class EngineLog;
class Marks;
class TermMatcher;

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
};

struct PassTotals {
    int groups = 0;
    long long scanned = 0;
    long long matches = 0;
    long long mailed = 0;
};

// One pass: every group of the settings is scanned from its mark, the matching articles are
// mailed, and each mark moves past an article only once it did not match or its mail was
// accepted.
class FilterPass {
public:
    FilterPass(const Settings &settings, Marks &marks, EngineLog &log, PassOptions options);
    ~FilterPass();

    // False when the news server could not be used at all (nothing was scanned).
    bool run();
    const PassTotals &totals() const { return m_totals; }

private:
    struct Match;

    void buildMatcher();
    void scanGroup(int groupIndex);
    // Selects the group and says which of its articles the marks leave to scan.
    std::optional<ArticleRange> rangeToScan(const Settings::Group &group);
    std::optional<QString> matchingTerm(int groupIndex, const QString &text) const;
    // Mails the matches in order; returns the number of the first article whose mail failed.
    std::optional<long long> mailMatches(const Settings::Group &group, const std::vector<Match> &matches,
                                         long long scannedUpTo);
    bool mailMatch(const Settings::Group &group, const Match &match);
    void moveMark(const std::string &group, long long mark);
    void stopIfAsked() const;

    const Settings &m_settings;
    Marks &m_marks;
    EngineLog &m_log;
    PassOptions m_options;
    std::unique_ptr<NewsScan> m_news;
    std::unique_ptr<ArticleMailer> m_mailer;
    PassTotals m_totals;

    // One matcher over every term; each term's owner is -1 (general) or its group's index.
    std::unique_ptr<TermMatcher> m_matcher;
    QStringList m_terms;
    std::vector<int> m_termOwners;

    // Mails of this pass by Message-ID: true once accepted, false when the send failed.
    QHash<QByteArray, bool> m_mailedIds;
    bool m_mailFailed = false;
};
