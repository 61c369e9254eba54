#include "engine/FilterPass.h"

#include "config/AnsiText.h"
#include "engine/EngineLog.h"
#include "engine/Marks.h"
#include "engine/SmtpServerAddress.h"
#include "engine/match/TermMatcher.h"
#include "engine/nntp/NntpServerAddress.h"

#include <QFile>
#include <QHash>

#include <algorithm>

namespace {

// A group's first pass (or one after the server renumbered it) with no "#HEADNUM" cap.
constexpr long long firstPassArticles = 100;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString replyText(const NntpReply &reply)
{
    return QString::fromUtf8(reply.line).left(200);
}

QString oneLine(QString text)
{
    for (QChar &c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            c = QLatin1Char(' ');
    }
    return text;
}

} // namespace

struct FilterPass::Match {
    long long number = 0;
    QByteArray messageId;
    QString subject;
    QString term;
};

FilterPass::FilterPass(const Settings &settings, Marks &marks, EngineLog &log, PassOptions options)
    : m_settings(settings)
    , m_marks(marks)
    , m_log(log)
    , m_options(std::move(options))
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
    auto addTerms = [this](const std::vector<std::string> &terms, int owner) {
        for (const std::string &term : terms) {
            if (term.empty())
                continue;
            m_terms += fromAnsi(term);
            m_termOwners.push_back(owner);
        }
    };
    addTerms(m_settings.generalTerms, -1);
    for (size_t i = 0; i < m_settings.groups.size(); ++i)
        addTerms(m_settings.groups[i].terms, int(i));
    m_matcher = std::make_unique<TermMatcher>(m_terms, m_settings.caseSensitive ? LetterCase::Sensitive
                                                                                : LetterCase::Insensitive);
}

std::optional<QString> FilterPass::matchingTerm(int groupIndex, const QString &text) const
{
    const std::optional<qsizetype> index = m_matcher->findTerm(text, [&](qsizetype term) {
        const int owner = m_termOwners[size_t(term)];
        return owner < 0 || owner == groupIndex;
    });
    if (!index)
        return std::nullopt;
    return m_terms[*index];
}

bool FilterPass::run()
{
    const std::optional<NntpServerAddress> server = NntpServerAddress::parse(m_settings.newsServer);
    if (!server) {
        m_log.write(QStringLiteral("#NNTP %1 is no news server address (host, host:port or nntps://host:port)")
                        .arg(quoted(fromAnsi(m_settings.newsServer))));
        return false;
    }
    const QString where =
        QStringLiteral("%1:%2%3").arg(server->host).arg(server->port).arg(server->tls ? " (TLS)" : "");
    buildMatcher();
    m_news = std::make_unique<NewsScan>(
        *server, m_options.nntpLimits,
        ScanFields{m_settings.fullHeader, m_settings.subject, m_settings.sender, m_settings.organization}, m_log);
    m_news->setShouldStop(m_options.shouldStop);
    m_news->addCaCertificates(m_options.caCertificates);
    try {
        const NntpReply greeting = m_news->connectToServer();
        if (greeting.code != 200 && greeting.code != 201) {
            m_log.write(QStringLiteral("news server %1 refused the connection: %2").arg(where, replyText(greeting)));
            return false;
        }
        m_log.write(QStringLiteral("connected to news server %1").arg(where));
        m_news->startReading();
    } catch (const ReadingRefused &refusal) {
        m_log.write(
            QStringLiteral("news server %1 refused reading: %2").arg(where, QString::fromStdString(refusal.what())));
        m_news->quit();
        return false;
    } catch (const NntpError &error) {
        m_log.write(QStringLiteral("cannot use news server %1: %2").arg(where, QString::fromStdString(error.what())));
        return false;
    }
    if (!m_settings.fullHeader && !m_settings.subject && !m_settings.sender && !m_settings.organization)
        m_log.write(QStringLiteral("no header field is chosen to scan: nothing can match"));
    bool connectionLost = false;
    for (size_t i = 0; i < m_settings.groups.size() && !connectionLost; ++i) {
        try {
            stopIfAsked();
            scanGroup(int(i));
        } catch (const ReadingRefused &refusal) {
            m_log.write(QStringLiteral("news server %1 refused reading: %2")
                            .arg(where, QString::fromStdString(refusal.what())));
            m_news->quit();
            return false;
        } catch (const NntpError &error) {
            m_log.write(QStringLiteral("group %1: %2")
                            .arg(fromAnsi(m_settings.groups[i].name), QString::fromStdString(error.what())));
            connectionLost = true;
        }
    }
    if (!connectionLost)
        m_news->quit();
    m_mailer.reset();
    m_log.write(QStringLiteral("pass done: %1 groups, %2 articles scanned, %3 matches, %4 mailed")
                    .arg(m_totals.groups)
                    .arg(m_totals.scanned)
                    .arg(m_totals.matches)
                    .arg(m_totals.mailed));
    return true;
}

std::optional<ArticleRange> FilterPass::rangeToScan(const Settings::Group &group)
{
    const QString name = fromAnsi(group.name);
    const std::optional<GroupNumbers> numbers = m_news->selectGroup(group.name);
    if (!numbers)
        return std::nullopt;
    const long long first = numbers->first;
    const long long last = numbers->last;
    ++m_totals.groups;
    const long long newest = m_settings.headnum > 0 ? m_settings.headnum : firstPassArticles;
    std::optional<long long> mark = m_marks.mark(group.name);
    if (mark && last < *mark) {
        m_log.write(QStringLiteral("group %1: the server renumbered it (newest article %2, mark %3); starting again "
                                   "from the newest %4")
                        .arg(name)
                        .arg(last)
                        .arg(*mark)
                        .arg(newest));
        mark.reset();
    }
    ArticleRange range{0, last};
    if (!mark) {
        range.first = std::max(first, last - newest + 1);
    } else {
        range.first = std::max(first, *mark + 1);
        if (m_settings.headnum > 0)
            range.first = std::max(range.first, last - m_settings.headnum + 1);
    }
    range.first = std::max(range.first, 1LL);
    if (range.first > range.last) {
        m_log.write(QStringLiteral("group %1: no new articles").arg(name));
        if (!mark && !m_options.dryRun && last > 0)
            moveMark(group.name, last);
        return std::nullopt;
    }
    return range;
}

void FilterPass::scanGroup(int groupIndex)
{
    const Settings::Group &group = m_settings.groups[size_t(groupIndex)];
    const std::optional<ArticleRange> range = rangeToScan(group);
    if (!range)
        return;
    std::vector<Match> matches;
    m_news->scan(*range, [&](const ScannedArticle &article) {
        if (const std::optional<QString> term = matchingTerm(groupIndex, article.text))
            matches.push_back({article.number, article.messageId, article.subject, *term});
    });
    const long long scanned = range->last - range->first + 1;
    m_totals.scanned += scanned;
    m_totals.matches += qsizetype(matches.size());
    m_log.write(QStringLiteral("group %1: articles %2-%3 scanned, %4 matches")
                    .arg(fromAnsi(group.name))
                    .arg(range->first)
                    .arg(range->last)
                    .arg(matches.size()));
    const std::optional<long long> firstUnmailed = mailMatches(group, matches, range->last);
    if (!m_options.dryRun)
        moveMark(group.name, firstUnmailed ? *firstUnmailed - 1 : range->last);
}

std::optional<long long> FilterPass::mailMatches(const Settings::Group &group, const std::vector<Match> &matches,
                                                 long long scannedUpTo)
{
    for (size_t i = 0; i < matches.size(); ++i) {
        const Match &match = matches[i];
        if (m_mailFailed || (m_options.shouldStop && m_options.shouldStop()))
            return match.number;
        if (!mailMatch(group, match))
            return match.number;
        // The mark moves past this article now, so that a crash does not mail it again.
        if (!m_options.dryRun)
            moveMark(group.name, i + 1 < matches.size() ? matches[i + 1].number - 1 : scannedUpTo);
    }
    return std::nullopt;
}

bool FilterPass::mailMatch(const Settings::Group &group, const Match &match)
{
    const QString name = fromAnsi(group.name);
    const QString what = QStringLiteral("article %1 of %2 %3 (term %4)")
                             .arg(match.number)
                             .arg(name, quoted(oneLine(match.subject)), quoted(match.term));
    if (!match.messageId.isEmpty()) {
        const auto earlier = m_mailedIds.constFind(match.messageId);
        if (earlier != m_mailedIds.cend()) {
            // A crossposted article is mailed once; if that mail failed, it is retried with the rest.
            if (*earlier)
                m_log.write(QStringLiteral("%1: mailed already from another group").arg(what));
            return *earlier;
        }
    }
    if (m_options.dryRun) {
        std::fprintf(m_options.dryRunOut, "would mail %s\n", what.toLocal8Bit().constData());
        m_log.write(QStringLiteral("would mail %1").arg(what));
        m_mailedIds.insert(match.messageId, true);
        return true;
    }
    FetchedArticle article = m_news->fetchArticle(match.number);
    if (article.status == FetchedArticle::Status::Gone) {
        m_log.write(QStringLiteral("%1: gone from the server before it could be mailed (%2)")
                        .arg(what, replyText(article.reply)));
        return true;
    }
    if (article.status == FetchedArticle::Status::Refused) {
        m_log.write(
            QStringLiteral("%1: the server answered %2; tried again next pass").arg(what, replyText(article.reply)));
        return false;
    }
    ArticleMail mail;
    mail.subject = toAnsiReplacing(oneLine(match.subject));
    mail.lines = {"Newsgroup: " + group.name, "Matched term: " + toAnsiReplacing(match.term),
                  "Message-ID: " + match.messageId.toStdString(), ""};
    mail.lines.insert(mail.lines.end(), std::make_move_iterator(article.lines.begin()),
                      std::make_move_iterator(article.lines.end()));

    if (!m_mailer) {
        const auto smtp = SmtpServerAddress::parse(m_settings.smtpServer);
        if (!smtp) {
            m_log.write(QStringLiteral("#SMTP %1 is no mail server address (host, host:port, smtp://host[:port] or "
                                       "smtps://host[:port])")
                            .arg(quoted(fromAnsi(m_settings.smtpServer))));
            m_mailFailed = true;
            return false;
        }
        m_mailer = std::make_unique<ArticleMailer>(*smtp, m_settings.email, m_options.mailLimits,
                                                   QFile::encodeName(m_options.caFile).toStdString());
    }
    if (!m_mailer->send(mail)) {
        m_log.write(QStringLiteral("%1: mail to %2 failed: %3; tried again next pass")
                        .arg(what, fromAnsi(m_settings.email), QString::fromStdString(m_mailer->error())));
        m_mailedIds.insert(match.messageId, false);
        m_mailFailed = true;
        return false;
    }
    ++m_totals.mailed;
    m_log.write(QStringLiteral("%1: mailed to %2").arg(what, fromAnsi(m_settings.email)));
    if (!match.messageId.isEmpty())
        m_mailedIds.insert(match.messageId, true);
    return true;
}

void FilterPass::moveMark(const std::string &group, long long mark)
{
    const std::optional<long long> old = m_marks.mark(group);
    if (old && *old == mark)
        return;
    m_marks.setMark(group, mark);
    if (!m_marks.save())
        m_log.write(QStringLiteral("cannot write %1: the marks stay as they were on disk").arg(Marks::fileName));
}
