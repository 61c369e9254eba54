// The news side of a pass on its own, against a scripted server: what it hands over and the
// commands it sends when the server asks for a login in the middle of a pipeline, sends an
// article past the cap, or writes a raw Latin-1 line (which comes out as it was).

#include "engine/NewsScan.h"
#include "engine/EngineLog.h"
#include "tests/engine/PackedText.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace Qt::StringLiterals;

namespace {

// A group for Reader::scanGroups: its range (none when first > last: nothing is scanned), what
// takes its articles, and what fetches and takes its matches. scannedUpTo is set before
// onScanned is called: the last number scanned, or nothing when the group could not be selected
// again (logged) or its range is empty.
struct GroupScan {
    std::string group;
    ArticleRange range;
    std::function<void(const ScannedArticle &)> onArticle;
    // Once the scan of the group ended: the numbers of the group's articles to fetch, in order.
    std::function<std::vector<long long>(const GroupScan &)> onScanned;
    // Each fetched article, with its index in what onScanned returned.
    std::function<void(std::size_t, FetchedArticle &)> onFetched;
    std::optional<long long> scannedUpTo;
};

// Groups for Reader::scanGroups: their scans, and the groups whose numbers are to come along
// with them, for the next batch.
struct ScanBatch {
    std::vector<GroupScan> scans;
    std::vector<std::string> nextGroups;
};

// What Reader::scanGroups asks as the numbers of a batch's nextGroups are read, in order.
struct NextGroups {
    // The scan of the next group at `index`, given what GROUP said of it (nothing when it
    // cannot be read); nothing when it is not to be scanned.
    std::function<std::optional<GroupScan>(std::size_t index, const std::optional<GroupNumbers> &numbers)> scanOf;
    // Once the last of them is read: the groups whose numbers are to come next.
    std::function<std::vector<std::string>()> following;
};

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

// A reader session through the pipeline alone, as a pass has it once its session is open, with
// a scan of groups whose ranges are known told through callbacks.
class Reader {
public:
    Reader(std::uint16_t port, ScanFields fields, NntpClient::Limits limits, EngineLog &log)
        : m_client(NntpServerAddress{QStringLiteral("127.0.0.1"), port, false}, limits)
        , m_fields(fields)
        , m_pipeline(m_client, m_selected, fields, [&log](const QString &line) { log.write(line); })
    {
    }

    NntpReply connectToServer() { return m_client.connectToServer(); }
    std::optional<GroupNumbers> selectGroup(const std::string &group) { return selectGroups({group}).front(); }
    GroupNumbersList selectGroups(const std::vector<std::string> &groups) { return m_pipeline.selectGroups(groups); }
    long long scan(ArticleRange range, const NntpPipeline::ArticleHandler &onArticle)
    {
        return m_pipeline.scan(range, onArticle);
    }
    // The batch's groups, whose ranges are known, and its nextGroups, told through the callbacks
    // of each GroupScan and of `next`; their chunks go out together.
    void scanGroups(ScanBatch &batch, const NextGroups &next = {})
    {
        m_pipeline.server().overviewKnown = true;
        BatchListener listener(batch, next);
        ScanPlan plan = planFor(listener);
        const std::size_t known = batch.scans.size();
        for (std::size_t i = 0; i < known; ++i)
            plan.addScan(batch.scans[i].group, batch.scans[i].range);
        plan.askNumbers(batch.nextGroups);
        m_pipeline.run(plan);
    }
    void scanGroups(const std::vector<std::string> &groups, ScanListener &listener)
    {
        ScanPlan plan = planFor(listener);
        plan.askNumbers(groups);
        m_pipeline.run(plan);
    }
    void quit() { m_client.quit(); }

private:
    ScanPlan planFor(ScanListener &listener)
    {
        return {listener, m_fields, m_pipeline.server(),
                m_pipeline.window() > 1 ? ScanPlan::Mode::Pipelined : ScanPlan::Mode::OneGroupAtATime};
    }

    NntpClient m_client;
    ScanFields m_fields;
    std::optional<std::string> m_selected;
    NntpPipeline m_pipeline;
};

// HOME (where ~/.netrc is looked for) points at the test's directory while it lives.
class HomeHere {
public:
    HomeHere()
        : m_previous(qgetenv("HOME"))
    {
        qputenv("HOME", QDir::currentPath().toLocal8Bit());
    }
    ~HomeHere() { qputenv("HOME", m_previous); }

private:
    QByteArray m_previous;
};

// Hands the first connection to one server and the next to another, one after the other, over
// loopback: a news server whose connection the client opens again.
class Relay {
public:
    Relay(std::uint16_t first, std::uint16_t second)
        : m_targets{first, second}
        , m_listener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_listener, 2) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            ADD_FAILURE() << "the relay cannot listen";
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Relay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    std::uint16_t port() const { return m_port; }

private:
    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }

    void run()
    {
        for (const std::uint16_t target : m_targets) {
            pollfd waiting{m_listener, POLLIN, 0};
            while (!m_stop && ::poll(&waiting, 1, 100) <= 0) {
            }
            if (m_stop)
                return;
            const int client = ::accept(m_listener, nullptr, nullptr);
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            const sockaddr_in address = loopback(target);
            if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
                pump(client, server);
            ::close(client);
            ::close(server);
        }
    }

    // Until either side closes.
    void pump(int client, int server)
    {
        pollfd sides[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[65536];
        while (!m_stop) {
            if (::poll(sides, 2, 100) <= 0)
                continue;
            for (int i = 0; i < 2; ++i) {
                if ((sides[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const ssize_t read = ::read(sides[i].fd, buffer, sizeof buffer);
                if (read <= 0 || ::send(sides[1 - i].fd, buffer, std::size_t(read), MSG_NOSIGNAL) != read)
                    return;
            }
        }
    }

    std::uint16_t m_targets[2];
    int m_listener;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

} // namespace

class NewsScanTest : public ::testing::Test {
protected:
    NewsScanTest() { TempDir::writeFile(".netrc", "machine 127.0.0.1 login ann password s3cret\n"); }

    // A session with the server that has selected alt.a, without the login up front.
    std::unique_ptr<Reader> selected(const ScriptedLineServer &server, ScanFields fields,
                                     NntpClient::Limits limits = {})
    {
        auto scan = std::make_unique<Reader>(server.port(), fields, limits, log);
        EXPECT_EQ(scan->connectToServer().code, 200);
        EXPECT_TRUE(scan->selectGroup("alt.a").has_value());
        return scan;
    }

    // alt.a's article 1, scanned and then fetched: its subject and the first line of the article
    // go to `seen`.
    static GroupScan scanFetchingArticleOne(std::vector<std::string> &seen)
    {
        return {"alt.a",
                {1, 1},
                [&seen](const ScannedArticle &article) { seen.push_back(article.subject.toStdString()); },
                [](const GroupScan &) { return std::vector<long long>{1}; },
                [&seen](std::size_t, FetchedArticle &article) { seen.push_back(linesOf(article.text).front()); },
                std::nullopt};
    }

    // The articles asked for, fetched in one stream: each group's numbers with a scan of nothing.
    static std::vector<FetchedArticle> fetched(Reader &scan,
                                               const std::vector<std::pair<std::string, std::vector<long long>>> &asked)
    {
        std::vector<FetchedArticle> articles;
        ScanBatch batch;
        for (const auto &groupAsked : asked) {
            batch.scans.push_back({groupAsked.first,
                                   {1, 0},
                                   {},
                                   [numbers = groupAsked.second](const GroupScan &) { return numbers; },
                                   [&articles](std::size_t, FetchedArticle &article) { articles.push_back(article); },
                                   std::nullopt});
        }
        scan.scanGroups(batch);
        return articles;
    }

    TempDir directory;
    HomeHere home;
    EngineLog log;
};

const char *const login[] = {"C: AUTHINFO USER ann", "S: 381 password", "C: AUTHINFO PASS s3cret", "S: 281 welcome"};

TEST_F(NewsScanTest, OverviewAskedAgainAfterTheLoginA480Asked)
{
    log.setEcho(nullptr);
    ScriptedLineServer server(
        {"S: 200 ready", "C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: HDR Organization 1-2", "C: OVER 1-2",
         "S: 480 log in first\r\n480 log in first", login[0], login[1], login[2], login[3], "C: HDR Organization 1-2",
         "C: OVER 1-2",
         "S: 225 headers\r\n2 Example Org\r\n.\r\n224 overview\r\n2\tsecond\tann@x\td\t<2@x>\t\t1\t1"
         "\r\n.",
         "C: QUIT", "S: 205 bye", "X: close"});
    const auto scan = selected(server, {.subject = true, .organization = true});
    std::vector<QString> texts;
    EXPECT_EQ(scan->scan({1, 2},
                         [&](const ScannedArticle &article) {
                             texts.push_back(article.subject + u'|' + article.organization.value_or(u"none"_s));
                         }),
              2);
    scan->quit();
    server.waitForClose(5000);
    EXPECT_THAT(texts, ElementsAre(u"second|Example Org"_s));
    EXPECT_THAT(server.receivedLines(),
                ElementsAre("GROUP alt.a", "HDR Organization 1-2", "OVER 1-2", "AUTHINFO USER ann",
                            "AUTHINFO PASS s3cret", "HDR Organization 1-2", "OVER 1-2", "QUIT"));
}

TEST_F(NewsScanTest, PipelinedHeadsAskedAgainAfterTheLoginA480Asked)
{
    log.setEcho(nullptr);
    ScriptedLineServer server({"S: 200 ready",
                               "C: GROUP alt.a",
                               "S: 211 2 1 2 alt.a",
                               "C: LISTGROUP alt.a 1-2",
                               "S: 211 2 1 2 alt.a\r\n1\r\n2\r\n.",
                               "C: HEAD 1",
                               "C: HEAD 2",
                               "S: 480 log in first\r\n221 2 <2@x>\r\nSubject: two\r\n.",
                               login[0],
                               login[1],
                               login[2],
                               login[3],
                               "C: LISTGROUP alt.a 1-2",
                               "S: 211 2 1 2 alt.a\r\n1\r\n2\r\n.",
                               "C: HEAD 1",
                               "C: HEAD 2",
                               "S: 221 1 <1@x>\r\nSubject: one\r\n.\r\n221 2 <2@x>\r\nSubject: two\r\n.",
                               "C: QUIT",
                               "S: 205 bye",
                               "X: close"});
    const auto scan = selected(server, {.fullHeader = true});
    std::vector<long long> numbers;
    EXPECT_EQ(scan->scan({1, 2}, [&](const ScannedArticle &article) { numbers.push_back(article.number); }), 2);
    scan->quit();
    server.waitForClose(5000);
    EXPECT_THAT(numbers, ElementsAre(1, 2));
    EXPECT_THAT(server.receivedLines(),
                ElementsAre("GROUP alt.a", "LISTGROUP alt.a 1-2", "HEAD 1", "HEAD 2", "AUTHINFO USER ann",
                            "AUTHINFO PASS s3cret", "LISTGROUP alt.a 1-2", "HEAD 1", "HEAD 2", "QUIT"));
}

TEST_F(NewsScanTest, ArticlePastTheCapIsCutAndTheSessionGoesOn)
{
    log.setEcho(nullptr);
    const std::string line(99, 'x');
    std::string article = "S: 220 1 <1@x>\r\nSubject: big\r\n";
    for (int i = 0; i < 50; ++i)
        article += line + "\r\n";
    article += ".";
    ScriptedLineServer server({"S: 200 ready", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: ARTICLE 1", article,
                               "C: ARTICLE 1", "S: 430 gone", "C: QUIT", "S: 205 bye", "X: close"});
    NntpClient::Limits limits;
    limits.maxBlockBytes = 1000;
    const auto scan = selected(server, {}, limits);
    const std::vector<FetchedArticle> articles = fetched(*scan, {{"alt.a", {1, 1}}});
    ASSERT_EQ(articles.size(), 2u);
    const FetchedArticle &cut = articles[0];
    EXPECT_EQ(cut.status, FetchedArticle::Status::Fetched);
    EXPECT_TRUE(cut.cut);
    EXPECT_LE(cut.text.crlfBytes(), 1000u);
    EXPECT_EQ(linesOf(cut.text).front(), "Subject: big");
    // The rest of the article was read: the next reply is the next command's.
    EXPECT_EQ(articles[1].status, FetchedArticle::Status::Gone);
    scan->quit();
    server.waitForClose(5000);
}

// The server reads every command of a pipeline before it answers the first: a client that
// waited for each reply would stall the script.
TEST_F(NewsScanTest, GroupsAndTheirOverviewsAreInFlightTogether)
{
    log.setEcho(nullptr);
    const std::string overviewOf1 = "1\tfrom a\tann@x\td\t<1@x>\t\t1\t1";
    ScriptedLineServer server(
        {"S: 200 ready", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: GROUP alt.a", "C: GROUP alt.b", "C: GROUP alt.c",
         "W: 300", "S: 211 1 1 1 alt.a\r\n211 1 1 1 alt.b\r\n211 2 4 5 alt.c", "C: GROUP alt.a", "C: OVER 1-1",
         "C: GROUP alt.b", "C: OVER 1-1", "C: GROUP alt.c", "C: OVER 4-5",
         // The next groups' GROUPs ride behind the overviews.
         "C: GROUP alt.d", "C: GROUP alt.e", "W: 300",
         // alt.b is gone by now: the overview that follows its refused GROUP is alt.a's, and
         // must not be taken for alt.b's.
         "S: 211 1 1 1 alt.a\r\n224 overview\r\n" + overviewOf1 + "\r\n.\r\n411 no such group\r\n224 overview\r\n"
             + overviewOf1
             + "\r\n.\r\n211 2 4 5 alt.c\r\n224 overview\r\n4\tfrom c\tann@x\td\t<4@x>\t\t1\t1\r\n5\tlast of "
               "c\tann@x\td\t<5@x>\t\t1\t1\r\n.\r\n211 3 7 9 alt.d\r\n411 no such group",
         "C: QUIT", "S: 205 bye", "X: close"});
    const auto scan = selected(server, {false, true, false, false});
    const std::vector<std::optional<GroupNumbers>> numbers = scan->selectGroups({"alt.a", "alt.b", "alt.c"});
    ASSERT_EQ(numbers.size(), 3u);
    ASSERT_TRUE(numbers[2].has_value());
    EXPECT_EQ(numbers[2]->first, 4);
    std::vector<std::string> subjects[3];
    std::vector<GroupScan> scans;
    const char *const groups[] = {"alt.a", "alt.b", "alt.c"};
    const ArticleRange ranges[] = {{1, 1}, {1, 1}, {4, 5}};
    for (int i = 0; i < 3; ++i) {
        scans.push_back(
            {groups[i],
             ranges[i],
             [&subjects, i](const ScannedArticle &article) { subjects[i].push_back(article.subject.toStdString()); },
             {},
             {},
             std::nullopt});
    }
    ScanBatch batch{scans, {"alt.d", "alt.e"}};
    GroupNumbersList next;
    scan->scanGroups(batch, {[&next](std::size_t, const std::optional<GroupNumbers> &read) {
                                 next.push_back(read);
                                 return std::optional<GroupScan>();
                             },
                             {}});
    scans = batch.scans;
    ASSERT_EQ(next.size(), 2u);
    ASSERT_TRUE(next[0].has_value());
    EXPECT_EQ(next[0]->last, 9);
    EXPECT_FALSE(next[1].has_value());
    EXPECT_THAT(subjects[0], ElementsAre("from a"));
    EXPECT_TRUE(subjects[1].empty());
    EXPECT_THAT(subjects[2], ElementsAre("from c", "last of c"));
    EXPECT_EQ(scans[0].scannedUpTo, 1);
    EXPECT_FALSE(scans[1].scannedUpTo.has_value());
    EXPECT_EQ(scans[2].scannedUpTo, 5);
    EXPECT_THAT(TempDir::readFile("logfile.txt"),
                HasSubstr("group alt.b: no such group on the server (411 no such group)"));
    scan->quit();
    server.waitForClose(5000);
    EXPECT_TRUE(server.waitForScript(1000));
}

// A 480 to an overview with the next groups' GROUPs behind it: their replies are dropped with
// the rest before the login, and the group's overview and the next groups' GROUPs are asked for
// again after it, in the same order.
TEST_F(NewsScanTest, ScanAndNextGroupsAskedToLogInAreAskedAgainAfterTheLogin)
{
    log.setEcho(nullptr);
    ScriptedLineServer server(
        {"S: 200 ready", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1", "C: GROUP alt.b", "W: 300",
         "S: 480 log in first\r\n211 4 1 4 alt.b", login[0], login[1], login[2], login[3], "C: GROUP alt.a",
         "C: OVER 1-1", "C: GROUP alt.b",
         "S: 211 1 1 1 alt.a\r\n224 overview\r\n1\tfrom a\tann@x\td\t<1@x>\t\t1\t1\r\n.\r\n211 4 1 4 alt.b", "C: QUIT",
         "S: 205 bye", "X: close"});
    const auto scan = selected(server, {false, true, false, false});
    std::vector<std::string> subjects;
    std::vector<GroupScan> scans{
        {"alt.a",
         {1, 1},
         [&](const ScannedArticle &article) { subjects.push_back(article.subject.toStdString()); },
         {},
         {},
         std::nullopt}};
    ScanBatch batch{scans, {"alt.b"}};
    GroupNumbersList next;
    scan->scanGroups(batch, {[&next](std::size_t, const std::optional<GroupNumbers> &read) {
                                 next.push_back(read);
                                 return std::optional<GroupScan>();
                             },
                             {}});
    scans = batch.scans;
    ASSERT_EQ(next.size(), 1u);
    ASSERT_TRUE(next[0].has_value());
    EXPECT_EQ(next[0]->last, 4);
    EXPECT_THAT(subjects, ElementsAre("from a"));
    EXPECT_EQ(scans[0].scannedUpTo, 1);
    scan->quit();
    server.waitForClose(5000);
    EXPECT_TRUE(server.waitForScript(1000));
}

// A 480 in the middle of a pipeline of articles: the replies after it are dropped, and the
// article is asked for again after the login, with the ones after it and the GROUP they need.
TEST_F(NewsScanTest, ArticlesOfSeveralGroupsAreInFlightTogetherAndAskedAgainAfterALogin)
{
    log.setEcho(nullptr);
    ScriptedLineServer server({"S: 200 ready",
                               "C: GROUP alt.a",
                               "S: 211 2 1 2 alt.a",
                               "C: ARTICLE 1",
                               "C: ARTICLE 2",
                               "C: GROUP alt.b",
                               "C: ARTICLE 7",
                               "W: 300",
                               "S: 220 1 <1@x>\r\nSubject: one\r\n.\r\n480 log in first\r\n480 log in first\r\n480 "
                               "log in first",
                               login[0],
                               login[1],
                               login[2],
                               login[3],
                               "C: ARTICLE 2",
                               "C: GROUP alt.b",
                               "C: ARTICLE 7",
                               "S: 220 2 <2@x>\r\nSubject: two\r\n.\r\n211 1 7 7 alt.b\r\n220 7 <7@x>\r\nSubject: "
                               "seven\r\n.",
                               "C: QUIT",
                               "S: 205 bye",
                               "X: close"});
    const auto scan = selected(server, {});
    std::vector<std::string> subjects;
    for (const FetchedArticle &article : fetched(*scan, {{"alt.a", {1, 2}}, {"alt.b", {7}}})) {
        ASSERT_EQ(article.status, FetchedArticle::Status::Fetched);
        subjects.push_back(linesOf(article.text).front());
    }
    EXPECT_THAT(subjects, ElementsAre("Subject: one", "Subject: two", "Subject: seven"));
    scan->quit();
    server.waitForClose(5000);
    EXPECT_TRUE(server.waitForScript(1000));
}

// A group's article is asked for as soon as its overview is read, behind the next group's
// overview; a 480 to that one drops the article's replies too, and after the login both are
// asked for again, the article first, without a GROUP for the group the server still has.
TEST_F(NewsScanTest, ArticleAskedBehindAnOverviewAskedToLogInIsAskedAgainWithIt)
{
    log.setEcho(nullptr);
    ScriptedLineServer server({"S: 200 ready",
                               "C: GROUP alt.a",
                               "S: 211 1 1 1 alt.a",
                               "C: OVER 1-1",
                               "C: GROUP alt.b",
                               "C: OVER 1-1",
                               "W: 300",
                               "S: 224 overview\r\n1\tone\tann@x\td\t<1@x>\t\t1\t1\r\n.",
                               "C: GROUP alt.a",
                               "C: ARTICLE 1",
                               "S: 480 log in first\r\n480 log in first\r\n480 log in first\r\n480 log in first",
                               login[0],
                               login[1],
                               login[2],
                               login[3],
                               "C: ARTICLE 1",
                               "C: GROUP alt.b",
                               "C: OVER 1-1",
                               "S: 220 1 <1@x>\r\nSubject: one\r\n.\r\n211 1 1 1 alt.b\r\n224 overview\r\n1\ttwo\tann@"
                               "x\td\t<1@y>\t\t1\t1\r\n.",
                               "C: QUIT",
                               "S: 205 bye",
                               "X: close"});
    const auto scan = selected(server, {false, true, false, false});
    std::vector<std::string> seen;
    const auto onArticle = [&](const ScannedArticle &article) { seen.push_back(article.subject.toStdString()); };
    std::vector<GroupScan> scans{scanFetchingArticleOne(seen), {"alt.b", {1, 1}, onArticle, {}, {}, std::nullopt}};
    ScanBatch batch{scans, {}};
    scan->scanGroups(batch);
    scans = batch.scans;
    EXPECT_THAT(seen, ElementsAre("one", "Subject: one", "two"));
    EXPECT_EQ(scans[0].scannedUpTo, 1);
    EXPECT_EQ(scans[1].scannedUpTo, 1);
    scan->quit();
    server.waitForClose(5000);
    EXPECT_TRUE(server.waitForScript(1000));
}

// A next group joins the stream as soon as its numbers are read: its overview is asked for
// while the article of the group before is still on the way.
TEST_F(NewsScanTest, NextGroupIsScannedWhileTheArticlesOfTheGroupBeforeAreOnTheWay)
{
    log.setEcho(nullptr);
    ScriptedLineServer server({"S: 200 ready", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1", "C: GROUP alt.b",
                               "C: GROUP alt.c", "S: 224 overview\r\n1\tone\tann@x\td\t<1@x>\t\t1\t1\r\n.",
                               "C: GROUP alt.a", "C: ARTICLE 1",
                               // alt.c's numbers are still to come.
                               "S: 211 1 1 1 alt.b", "C: GROUP alt.b", "C: OVER 1-1",
                               "S: 211 0 0 0 alt.c\r\n211 1 1 1 alt.a\r\n220 1 <1@x>\r\nSubject: one\r\n.\r\n211 1 1 1 "
                               "alt.b\r\n224 overview\r\n1\ttwo\tann@x\td\t<1@y>\t\t1\t1\r\n.",
                               "C: QUIT", "S: 205 bye", "X: close"});
    const auto scan = selected(server, {false, true, false, false});
    std::vector<std::string> seen;
    const auto onArticle = [&](const ScannedArticle &article) { seen.push_back(article.subject.toStdString()); };
    ScanBatch batch{{scanFetchingArticleOne(seen)}, {"alt.b", "alt.c"}};
    std::vector<long long> lasts;
    scan->scanGroups(batch, {[&](std::size_t index, const std::optional<GroupNumbers> &numbers) {
                                 lasts.push_back(numbers ? numbers->last : -1);
                                 return index == 0 ? std::optional<GroupScan>(
                                                         {"alt.b", {1, 1}, onArticle, {}, {}, std::nullopt})
                                                   : std::nullopt;
                             },
                             {}});
    EXPECT_THAT(lasts, ElementsAre(1, 0));
    EXPECT_THAT(seen, ElementsAre("one", "Subject: one", "two"));
    ASSERT_EQ(batch.scans.size(), 2u);
    EXPECT_EQ(batch.scans[1].scannedUpTo, 1);
    scan->quit();
    server.waitForClose(5000);
    EXPECT_TRUE(server.waitForScript(1000));
}

// A server that lists no capabilities: the first chunk learns that it knows XOVER only, and the
// other groups' chunks wait for it, so that each is asked once, with XOVER.
TEST_F(NewsScanTest, OverviewCommandIsLearntOnceBeforeTheOtherChunks)
{
    class Subjects : public ScanListener {
    public:
        std::optional<ArticleRange> numbersRead(const std::string &,
                                                const std::optional<GroupNumbers> &numbers) override
        {
            return ArticleRange{numbers->first, numbers->last};
        }
        void articleScanned(const std::string &group, const ScannedArticle &article) override
        {
            seen.push_back(group + " " + article.subject.toStdString());
        }
        std::vector<long long> scanEnded(const std::string &, std::optional<long long>) override { return {}; }
        void articleFetched(const std::string &, long long, FetchedArticle &) override {}
        std::vector<std::string> nextGroups() override { return {}; }
        std::vector<std::string> seen;
    };
    log.setEcho(nullptr);
    const auto overviewOf = [](const char *subject) {
        return "224 overview\r\n1\t" + std::string(subject) + "\tann@x\td\t<1@x>\t\t1\t1\r\n.";
    };
    ScriptedLineServer server(
        {"S: 200 ready",
         "C: GROUP alt.a",
         "S: 211 1 1 1 alt.a",
         "C: GROUP alt.a",
         "C: GROUP alt.b",
         "C: GROUP alt.c",
         "W: 300",
         "S: 211 1 1 1 alt.a\r\n211 1 1 1 alt.b\r\n211 1 1 1 alt.c",
         "C: GROUP alt.a",
         "C: OVER 1-1",
         "W: 300",
         "S: 211 1 1 1 alt.a\r\n500 what?",
         "C: XOVER 1-1",
         "S: " + overviewOf("one"),
         "C: GROUP alt.b",
         "C: XOVER 1-1",
         "C: GROUP alt.c",
         "C: XOVER 1-1",
         "S: 211 1 1 1 alt.b\r\n" + overviewOf("two") + "\r\n211 1 1 1 alt.c\r\n" + overviewOf("three"),
         "C: QUIT",
         "S: 205 bye",
         "X: close"});
    const auto scan = selected(server, {false, true, false, false});
    Subjects subjects;
    scan->scanGroups({"alt.a", "alt.b", "alt.c"}, subjects);
    EXPECT_THAT(subjects.seen, ElementsAre("alt.a one", "alt.b two", "alt.c three"));
    scan->quit();
    server.waitForClose(5000);
    EXPECT_TRUE(server.waitForScript(1000));
    EXPECT_THAT(server.receivedLines(),
                ElementsAre("GROUP alt.a", "GROUP alt.a", "GROUP alt.b", "GROUP alt.c", "GROUP alt.a", "OVER 1-1",
                            "XOVER 1-1", "GROUP alt.b", "XOVER 1-1", "GROUP alt.c", "XOVER 1-1", "QUIT"));
}

// An article that does not come within the reply limit waits for a later pass: the connection is
// opened again, and the article behind it is asked for there.
TEST_F(NewsScanTest, ArticleThatDoesNotComeWaitsAndTheOthersComeOnANewConnection)
{
    class Fetched : public ScanListener {
    public:
        std::optional<ArticleRange> numbersRead(const std::string &, const std::optional<GroupNumbers> &) override
        {
            return ArticleRange{3, 2};
        }
        void articleScanned(const std::string &, const ScannedArticle &) override {}
        std::vector<long long> scanEnded(const std::string &, std::optional<long long>) override { return {1, 2}; }
        void articleFetched(const std::string &group, long long number, FetchedArticle &article) override
        {
            seen.push_back(group + " " + std::to_string(number) + " "
                           + (article.status == FetchedArticle::Status::Fetched ? linesOf(article.text).front()
                                                                                : article.reply.line.toStdString()));
        }
        std::vector<std::string> nextGroups() override { return {}; }
        std::vector<std::string> seen;
    };
    log.setEcho(nullptr);
    ScriptedLineServer first({"S: 200 ready", "C: GROUP alt.a", "S: 211 2 1 2 alt.a", "C: ARTICLE 1", "C: ARTICLE 2",
                              "S: 220 1 <1@x>", "X: silent"});
    ScriptedLineServer second({"S: 200 ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES", "S: 500 what?",
                               login[0], login[1], login[2], login[3], "C: GROUP alt.a", "C: ARTICLE 2",
                               "S: 211 2 1 2 alt.a\r\n220 2 <2@x>\r\nSubject: two\r\n.", "C: QUIT", "S: 205 bye",
                               "X: close"});
    const Relay relay(first.port(), second.port());
    NntpClient::Limits limits;
    limits.replyMs = 1000;
    NewsScan scan(NntpServerAddress{QStringLiteral("127.0.0.1"), relay.port(), false}, limits, {}, log);
    ASSERT_EQ(scan.connectToServer().code, 200);
    Fetched fetched;
    scan.scanGroups({"alt.a"}, fetched);
    EXPECT_THAT(fetched.seen, ElementsAre("alt.a 1 no reply from the server within 1 s", "alt.a 2 Subject: two"));
    EXPECT_THAT(TempDir::readFile("logfile.txt"),
                HasSubstr("group alt.a: article 1 did not come (no reply from the server within 1 s); it waits for a "
                          "later pass, and the connection is opened again for the others"));
    scan.quit();
    second.waitForClose(5000);
    EXPECT_TRUE(first.waitForScript(1000));
    EXPECT_TRUE(second.waitForScript(1000));
}

struct NewsgroupsCase {
    const char *name;
    std::string overviewFormat; // the reply to LIST OVERVIEW.FMT
    std::vector<std::string> chunk; // the commands of the chunk, and what the server answers
    std::vector<std::string> expectedCommands; // after LIST OVERVIEW.FMT and the GROUP
    ScanFields fields = {.subject = true, .newsgroupsForTerms = true};
};

class NewsScanNewsgroupsTest
    : public NewsScanTest
    , public ::testing::WithParamInterface<NewsgroupsCase> {};

// A term that looks in Newsgroups has the groups of each article read once per chunk: from the
// overview's Xref when LIST OVERVIEW.FMT names it, written as the Newsgroups header writes them,
// else with HDR beside the overview; the References of the overview come along either way.
TEST_P(NewsScanNewsgroupsTest, GroupsAndReferencesComeWithTheOverview)
{
    class Articles : public ScanListener {
    public:
        std::optional<ArticleRange> numbersRead(const std::string &, const std::optional<GroupNumbers> &) override
        {
            return ArticleRange{1, 1};
        }
        void articleScanned(const std::string &, const ScannedArticle &article) override
        {
            seen.push_back(article.newsgroups.value_or(u"none"_s).toStdString() + " | "
                           + article.references.toStdString());
        }
        std::vector<long long> scanEnded(const std::string &, std::optional<long long>) override { return {}; }
        void articleFetched(const std::string &, long long, FetchedArticle &) override {}
        std::vector<std::string> nextGroups() override { return {}; }
        std::vector<std::string> seen;
    };
    log.setEcho(nullptr);
    std::vector<std::string> script = {"S: 200 ready",
                                       "C: MODE READER",
                                       "S: 200 reading",
                                       "C: CAPABILITIES",
                                       "S: 500 what?",
                                       login[0],
                                       login[1],
                                       login[2],
                                       login[3],
                                       "C: LIST OVERVIEW.FMT",
                                       "S: " + GetParam().overviewFormat,
                                       "C: GROUP alt.a",
                                       "S: 211 1 1 1 alt.a"};
    script.insert(script.end(), GetParam().chunk.begin(), GetParam().chunk.end());
    script.insert(script.end(), {"C: QUIT", "S: 205 bye", "X: close"});
    ScriptedLineServer server(script);
    NewsScan scan(NntpServerAddress{QStringLiteral("127.0.0.1"), server.port(), false}, {}, GetParam().fields, log);
    ASSERT_EQ(scan.connectToServer().code, 200);
    scan.startReading();
    Articles articles;
    scan.scanGroups({"alt.a"}, articles);
    scan.quit();
    server.waitForClose(5000);
    EXPECT_THAT(articles.seen, ElementsAre("alt.a,alt.b | <0@x> <p@x>"));
    std::vector<std::string> expected = {"MODE READER",          "CAPABILITIES",      "AUTHINFO USER ann",
                                         "AUTHINFO PASS s3cret", "LIST OVERVIEW.FMT", "GROUP alt.a"};
    expected.insert(expected.end(), GetParam().expectedCommands.begin(), GetParam().expectedCommands.end());
    expected.push_back("QUIT");
    EXPECT_THAT(server.receivedLines(), ::testing::ElementsAreArray(expected));
}

const std::string overviewLine = "1\tsubject\tann@x\td\t<1@x>\t<0@x> <p@x>\t10\t1";

INSTANTIATE_TEST_SUITE_P(
    Formats, NewsScanNewsgroupsTest,
    ::testing::Values(
        NewsgroupsCase{
            "xref_in_the_overview",
            "215 format\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\nReferences:\r\n:bytes\r\n"
            ":lines\r\nXref:full\r\n.",
            {"C: OVER 1-1", "S: 224 overview\r\n" + overviewLine + "\tXref: news.example alt.a:1  alt.b:7\r\n."},
            {"OVER 1-1"}},
        NewsgroupsCase{"no_xref_in_the_overview",
                       "215 format\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\nReferences:\r\n:bytes\r\n"
                       ":lines\r\n.",
                       {"C: HDR Newsgroups 1-1", "C: OVER 1-1",
                        "S: 225 headers\r\n1 alt.a,alt.b\r\n.\r\n224 overview\r\n" + overviewLine + "\r\n."},
                       {"HDR Newsgroups 1-1", "OVER 1-1"}},
        NewsgroupsCase{"format_not_listed",
                       "503 no format",
                       {"C: HDR Newsgroups 1-1", "C: OVER 1-1",
                        "S: 225 headers\r\n1 alt.a,alt.b\r\n.\r\n224 overview\r\n" + overviewLine + "\r\n."},
                       {"HDR Newsgroups 1-1", "OVER 1-1"}},
        // Both fields unknown to HDR: every reply of the chunk is read before it is asked again
        // with XHDR (RFC 2980 2.6).
        NewsgroupsCase{"hdr_unknown_asks_both_again_with_xhdr",
                       "503 no format",
                       {"C: HDR Organization 1-1", "C: HDR Newsgroups 1-1", "C: OVER 1-1",
                        "S: 500 what?\r\n500 what?\r\n224 overview\r\n" + overviewLine + "\r\n.",
                        "C: XHDR Organization 1-1", "C: XHDR Newsgroups 1-1", "C: OVER 1-1",
                        "S: 221 headers\r\n1 Org\r\n.\r\n221 headers\r\n1 alt.a,alt.b\r\n.\r\n224 overview\r\n"
                            + overviewLine + "\r\n."},
                       {"HDR Organization 1-1", "HDR Newsgroups 1-1", "OVER 1-1", "XHDR Organization 1-1",
                        "XHDR Newsgroups 1-1", "OVER 1-1"},
                       {.subject = true, .organizationForTerms = true, .newsgroupsForTerms = true}}),
    RowName());

struct ArticleLineCase {
    const char *name;
    std::string raw;
};

class NewsScanArticleLineTest
    : public NewsScanTest
    , public ::testing::WithParamInterface<ArticleLineCase> {};

// The article is handed over as the server sent it, byte for byte: the mail forwards a MIME
// article's parts as written, and reads the lines of a plain one (ArticleMailTest).
TEST_P(NewsScanArticleLineTest, KeepsEveryByte)
{
    log.setEcho(nullptr);
    ScriptedLineServer server({"S: 200 ready", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: ARTICLE 1",
                               "S: 220 1 <1@x>\r\n" + GetParam().raw + "\r\n.", "C: QUIT", "S: 205 bye", "X: close"});
    const auto scan = selected(server, {});
    const std::vector<FetchedArticle> articles = fetched(*scan, {{"alt.a", {1}}});
    ASSERT_EQ(articles.size(), 1u);
    EXPECT_THAT(linesOf(articles[0].text), ElementsAre(GetParam().raw));
    scan->quit();
    server.waitForClose(5000);
}

INSTANTIATE_TEST_SUITE_P(Lines, NewsScanArticleLineTest,
                         ::testing::Values(ArticleLineCase{"latin1_e_acute_last", "Le caf\xe9"},
                                           ArticleLineCase{"windows1252_quotes", "\x93x\x94 \x80"},
                                           ArticleLineCase{"utf8_cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8"},
                                           ArticleLineCase{"escape_kept", "a\x1b[31mb"}),
                         RowName());
