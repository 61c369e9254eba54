// The journal's promise against INN and aiosmtpd: whatever happens to the marks or to a pass,
// an article mailed once is not mailed again, and a match not yet mailed is not forgotten.

#include "engine/MailJournal.h"
#include "tests/engine/InnFixture.h"
#include "tests/engine/MailScript.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"

#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <map>

using ::testing::HasSubstr;
using ::testing::Not;

// What becomes of a group's line in vorpa.newsrc between two passes.
struct MarkLossCase {
    const char *name;
    // The group's line after the first pass, from the group's name and its newest article.
    std::function<std::string(const std::string &group, int newest)> line;
    std::string logged;
};

class EngineMarkLossTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<MarkLossCase> {};

TEST_P(EngineMarkLossTest, NothingMailedGoesOutAgain)
{
    const MarkLossCase &row = GetParam();
    const std::string group = freshGroup(row.name);
    innServer().post(article(group, "match one"));
    innServer().post(article(group, "match two"));
    innServer().post(article(group, "no hit"));
    EngineConfig settings = config(group);
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    ASSERT_EQ(smtp.messages().size(), 2u) << engineLog();

    TempDir::writeFile("vorpa.newsrc", "other.reader.group: 1-9\n" + row.line(group, 3));
    const EngineResult second = runEngine({"--once"});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(smtp.messages().size(), 2u) << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr(row.logged));
    EXPECT_THAT(TempDir::readFile("vorpa.newsrc"), HasSubstr("other.reader.group: 1-9\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Marks, EngineMarkLossTest,
    ::testing::Values(MarkLossCase{"renumbered", [](const std::string &g, int) { return g + ": 1-5000\n"; },
                                   "\"match one\" (term \"match\"): mailed already"},
                      // A server that removes its newest article lowers the newest number by one.
                      MarkLossCase{
                          "newest_number_one_lower",
                          [](const std::string &g, int n) { return g + ": 1-" + std::to_string(n + 1) + "\n"; },
                          "\"match two\" (term \"match\"): mailed already"},
                      MarkLossCase{"line_lost", [](const std::string &, int) { return std::string(); },
                                   "\"match one\" (term \"match\"): mailed already"},
                      MarkLossCase{"line_garbled", [](const std::string &g, int) { return g + ": 1-3x\n"; },
                                   "its line in vorpa.newsrc cannot be read"}),
    RowName());

// A pass whose mail server refuses a mail between the groups of a crosspost (here a 451 to the
// next mail): the next pass does not mail the crosspost again.
TEST_F(EngineInnTest, CrosspostIsMailedOnceAcrossAnInterruptedPass)
{
    const std::string first = freshGroup("interrupted-a");
    const std::string second = freshGroup("interrupted-b");
    innServer().post(article(first + "," + second, "crossposted match"));
    innServer().post(article(first, "match that fails"));
    EngineConfig settings = config();
    settings.generalTerms = {"match"};
    settings.groups = {{first, {}}, {second, {}}};
    {
        // Takes the first mail and asks the client to try the second later.
        ScriptedLineServer busy(mailGreeting + upToTheData() + std::vector<std::string>{"S: 250 taken"} + upToTheData()
                                + std::vector<std::string>{"S: 451 4.3.0 try later", "X: wait"});
        settings.smtp = "127.0.0.1:" + std::to_string(busy.port());
        settings.write();
        const EngineResult result = runEngine({"--once", "--timeout", "10"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_THAT(engineLog(), HasSubstr("451 4.3.0 try later; it waits for the next pass"));
    }
    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(smtp), ::testing::ElementsAre("match that fails")) << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("\"crossposted match\" (term \"match\"): mailed already from another group"));
}

// A match the mail server could not take stays pending in the journal: a later pass mails it
// even when "Scan last" puts it out of the scanned range.
TEST_F(EngineInnTest, PendingMatchOutlivesScanLast)
{
    const std::string group = freshGroup("pending");
    innServer().post(article(group, "match while the mail server is down"));
    EngineConfig settings = config(group);
    settings.headnum = "2";
    settings.smtp = "127.0.0.1:" + std::to_string(closedPort());
    settings.write();
    ASSERT_EQ(runEngine({"--once", "--timeout", "10"}).exitCode, 0);
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" pending " + group + " 1 <"));

    for (int i = 0; i < 3; ++i)
        innServer().post(article(group, "nothing " + std::to_string(i)));
    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(smtp), ::testing::ElementsAre("match while the mail server is down")) << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("articles 3-4 scanned"));
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" mailed " + group + " 1 <"));
}

// A pass stopped after its scan, while the mail server holds the first mail: every match it
// found is pending in the journal, and the next pass mails each once, though more than "Scan
// last" new articles put them all out of its range.
TEST_F(EngineInnTest, MatchesOfAStoppedPassOutliveScanLast)
{
    const std::string group = freshGroup("stopped");
    std::vector<std::string> matches;
    for (int i = 1; i <= 7; ++i) {
        matches.push_back("match " + std::to_string(i));
        innServer().post(article(group, matches.back()));
    }
    EngineConfig settings = config(group);
    settings.headnum = "8";
    {
        ScriptedLineServer holding(mailGreeting + std::vector<std::string>{"C: MAIL"});
        settings.smtp = "127.0.0.1:" + std::to_string(holding.port());
        settings.write();
        QProcess engine;
        prepareEngine(engine, {"--once"});
        engine.start();
        ASSERT_TRUE(holding.waitForScript(20000)) << engineLog();
        ::kill(pid_t(engine.processId()), SIGTERM);
        ASSERT_TRUE(engine.waitForFinished(10000));
        ASSERT_EQ(engine.exitCode(), 0) << engineLog();
    }

    for (int i = 0; i < 9; ++i)
        innServer().post(article(group, "nothing " + std::to_string(i)));
    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(smtp), ::testing::ElementsAreArray(matches)) << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("articles 9-16 scanned, 0 matches"));
    // Each match's events, by its number: pending when the stopped pass found it, mailed once.
    std::map<long long, std::vector<std::string>> events;
    for (const QByteArray &line : QByteArray::fromStdString(TempDir::readFile(MailJournal::fileName)).split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 5 && fields[2] == QByteArrayView(group))
            events[fields[3].toLongLong()].push_back(fields[1].toStdString());
    }
    EXPECT_EQ(events.size(), matches.size());
    for (const auto &[number, states] : events)
        EXPECT_THAT(states, ::testing::ElementsAre("pending", "mailed")) << "article " << number;
}

// A full disk when the marks are saved: the old vorpa.newsrc stays whole, the failure is
// logged, no more mail goes out in the pass, which ends with status 2, and the next pass mails
// only what was left.
TEST_F(EngineInnTest, FullDiskKeepsTheMarksAndStopsTheMailing)
{
    const std::string first = freshGroup("fulldisk-a");
    const std::string second = freshGroup("fulldisk-b");
    innServer().post(article(first, "match in the first group"));
    innServer().post(article(second, "match in the second group"));
    std::string others;
    for (int i = 0; others.size() < 900; ++i)
        others += "another.reader.group.number" + std::to_string(i) + ": 1-" + std::to_string(100 + i) + "\n";
    TempDir::writeFile("vorpa.newsrc", others);
    // The journal and the log of the first pass need some room of their own.
    TempDir::writeFile(MailJournal::fileName, "# journal\n");
    EngineConfig settings = config();
    settings.generalTerms = {"match"};
    settings.groups = {{first, {}}, {second, {}}};
    settings.write();
    EngineResult full;
    {
        const FileSizeLimit disk(others.size() + 10);
        full = runEngine({"--once"});
    }
    EXPECT_EQ(full.exitCode, 2) << full.err;
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), others);
    EXPECT_THAT(full.err, HasSubstr("cannot write vorpa.newsrc"));
    EXPECT_THAT(full.err, HasSubstr("no more mail in this pass"));
    EXPECT_THAT(subjectsOf(smtp), ::testing::ElementsAre("match in the first group"));

    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(smtp), ::testing::ElementsAre("match in the first group", "match in the second group"))
        << engineLog();
}

// A journal that cannot grow (a full disk) when the first match is recorded: nothing is
// mailed, the pass ends with status 2, and the next pass mails the match once.
TEST_F(EngineInnTest, FullDiskForTheJournalStopsTheMailingWithStatus2)
{
    const std::string group = freshGroup("fulljournal");
    innServer().post(article(group, "match while the disk is full"));
    const std::string journal = "# journal\n" + std::string(990, '#') + "\n";
    TempDir::writeFile(MailJournal::fileName, journal);
    EngineConfig settings = config(group);
    settings.write();
    EngineResult full;
    {
        const FileSizeLimit disk(journal.size() + 20);
        full = runEngine({"--once"});
    }
    EXPECT_EQ(full.exitCode, 2) << full.err;
    EXPECT_THAT(full.err, HasSubstr("cannot write vorpa.journal"));
    EXPECT_THAT(full.err, HasSubstr("no more mail in this pass"));
    EXPECT_TRUE(smtp.messages().empty());

    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(smtp), ::testing::ElementsAre("match while the disk is full")) << engineLog();
}
