// The news side of a pass on its own, against a scripted server: what it hands over and the
// commands it sends when the server asks for a login in the middle of a pipeline, sends an
// article past the cap, or writes a raw Latin-1 line (which comes out in UTF-8).

#include "engine/NewsScan.h"
#include "engine/EngineLog.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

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

} // namespace

class NewsScanTest : public ::testing::Test {
protected:
    NewsScanTest() { TempDir::writeFile(".netrc", "machine 127.0.0.1 login ann password s3cret\n"); }

    // A session with the server that has selected alt.a, without the login up front.
    std::unique_ptr<NewsScan> selected(const ScriptedLineServer &server, ScanFields fields,
                                       NntpClient::Limits limits = {})
    {
        auto scan = std::make_unique<NewsScan>(NntpServerAddress{QStringLiteral("127.0.0.1"), server.port(), false},
                                               limits, fields, log);
        EXPECT_EQ(scan->connectToServer().code, 200);
        EXPECT_TRUE(scan->selectGroup("alt.a").has_value());
        return scan;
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
    EXPECT_EQ(scan->scan({1, 2}, [&](const ScannedArticle &article) { texts.push_back(article.text); }), 2);
    scan->quit();
    server.waitForClose(5000);
    EXPECT_THAT(texts, ElementsAre(u"second\nExample Org"_qs));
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
    const FetchedArticle cut = scan->fetchArticle(1);
    EXPECT_EQ(cut.status, FetchedArticle::Status::Fetched);
    EXPECT_TRUE(cut.cut);
    std::size_t bytes = 0;
    for (const std::string &kept : cut.lines)
        bytes += kept.size() + 2;
    EXPECT_LE(bytes, 1000u);
    EXPECT_EQ(cut.lines.front(), "Subject: big");
    // The rest of the article was read: the next reply is the next command's.
    EXPECT_EQ(scan->fetchArticle(1).status, FetchedArticle::Status::Gone);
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
            {groups[i], ranges[i],
             [&subjects, i](const ScannedArticle &article) { subjects[i].push_back(article.subject.toStdString()); },
             std::nullopt});
    }
    const std::optional<GroupNumbersList> next = scan->scanGroups(scans, {"alt.d", "alt.e"});
    ASSERT_TRUE(next.has_value());
    ASSERT_EQ(next->size(), 2u);
    ASSERT_TRUE((*next)[0].has_value());
    EXPECT_EQ((*next)[0]->last, 9);
    EXPECT_FALSE((*next)[1].has_value());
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
// the rest before the login, the group is scanned again, and the next groups are left for their
// own selection.
TEST_F(NewsScanTest, NextGroupsBehindAScanAskedToLogInAreLeftToBeSelected)
{
    log.setEcho(nullptr);
    ScriptedLineServer server({"S: 200 ready", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1", "C: GROUP alt.b",
                               "W: 300", "S: 480 log in first\r\n211 4 1 4 alt.b", login[0], login[1], login[2],
                               login[3], "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: OVER 1-1",
                               "S: 224 overview\r\n1\tfrom a\tann@x\td\t<1@x>\t\t1\t1\r\n.", "C: QUIT", "S: 205 bye",
                               "X: close"});
    const auto scan = selected(server, {false, true, false, false});
    std::vector<std::string> subjects;
    std::vector<GroupScan> scans{
        {"alt.a",
         {1, 1},
         [&](const ScannedArticle &article) { subjects.push_back(article.subject.toStdString()); },
         std::nullopt}};
    EXPECT_FALSE(scan->scanGroups(scans, {"alt.b"}).has_value());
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
    std::vector<std::string> fetched;
    scan->fetchArticles({{"alt.a", 1}, {"alt.a", 2}, {"alt.b", 7}}, [&](std::size_t index, FetchedArticle &article) {
        ASSERT_EQ(article.status, FetchedArticle::Status::Fetched);
        fetched.push_back(std::to_string(index) + " " + article.lines.front());
    });
    EXPECT_THAT(fetched, ElementsAre("0 Subject: one", "1 Subject: two", "2 Subject: seven"));
    scan->quit();
    server.waitForClose(5000);
    EXPECT_TRUE(server.waitForScript(1000));
}

struct ArticleLineCase {
    const char *name;
    std::string raw;
    std::string utf8;
};

class NewsScanArticleLineTest
    : public NewsScanTest
    , public ::testing::WithParamInterface<ArticleLineCase> {};

TEST_P(NewsScanArticleLineTest, KeepsEveryLetter)
{
    log.setEcho(nullptr);
    ScriptedLineServer server({"S: 200 ready", "C: GROUP alt.a", "S: 211 1 1 1 alt.a", "C: ARTICLE 1",
                               "S: 220 1 <1@x>\r\n" + GetParam().raw + "\r\n.", "C: QUIT", "S: 205 bye", "X: close"});
    const auto scan = selected(server, {});
    const FetchedArticle article = scan->fetchArticle(1);
    EXPECT_THAT(article.lines, ElementsAre(GetParam().utf8));
    scan->quit();
    server.waitForClose(5000);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, NewsScanArticleLineTest,
    ::testing::Values(ArticleLineCase{"latin1_e_acute_last", "Le caf\xe9", "Le caf\xc3\xa9"},
                      ArticleLineCase{"latin1_a_grave_last", "voil\xe0", "voil\xc3\xa0"},
                      ArticleLineCase{"latin1_sharp_s_last", "Stra\xdf", "Stra\xc3\x9f"},
                      ArticleLineCase{"windows1252_quotes", "\x93x\x94 \x80", "\xe2\x80\x9cx\xe2\x80\x9d \xe2\x82\xac"},
                      ArticleLineCase{"utf8_cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f\xd1\x80\xd0\xb8"}),
    RowName());
