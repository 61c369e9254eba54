// Digests against INN and aiosmtpd: one mail per group and pass listing every match, past the
// limit of single mails too, journalled match by match across failed mails and kills.

#include "engine/MailJournal.h"
#include "enginefiles/IniSettings.h"
#include "tests/engine/InnFixture.h"
#include "tests/engine/MailScript.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

void writeIni(const std::string &mail)
{
    TempDir::writeFile(IniSettings::fileName, "[mail]\n" + mail);
}

// The subjects of a digest's rows ("2. match b"), in order, as Python's email decodes it.
std::vector<std::string> rowsOf(const std::filesystem::path &mail)
{
    const std::string body = parseMessage(mail).body;
    static const std::regex row(R"(^\d+\. (.*)\r?$)", std::regex::multiline);
    std::vector<std::string> subjects;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it)
        subjects.push_back((*it)[1]);
    return subjects;
}

// How many lines of the journal record the state for the group.
int journalled(const std::string &state, const std::string &group)
{
    const std::string journal = TempDir::readFile(MailJournal::fileName);
    int count = 0;
    for (std::size_t at = journal.find(" " + state + " " + group + " "); at != std::string::npos;
         at = journal.find(" " + state + " " + group + " ", at + 1))
        ++count;
    return count;
}

} // namespace

// Each group's matches come as one digest whose rows name every match with its author, date,
// link and first lines; a crosspost is in the first group's digest alone; the next pass mails
// nothing.
TEST_F(EngineInnTest, DigestPerGroupNamesEveryMatch)
{
    const std::string first = freshGroup("digest-a");
    const std::string second = freshGroup("digest-b");
    const std::string a1 = innServer().post(
        article(first, "match a1", "Date: Mon, 14 Dec 2026 07:00:00 +0000\n")
        + "> a quoted line of another\n\nThe second line of a1.\n-- \nAnn's signature\n");
    innServer().post(article(first, "nothing here"));
    innServer().post(article(first + "," + second, "match crossposted"));
    innServer().post(article(first, "match a2"));
    innServer().post(article(second, "match b1", {}, "Bob <bob@example.test>"));
    writeIni("delivery=digest\n");
    EngineConfig settings = config();
    settings.generalTerms = {"match"};
    settings.groups = {{first, {}}, {second, {}}};
    settings.write();

    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 2u) << engineLog();
    EXPECT_EQ(subjectOf(mails[0]), first + ": 3 matching articles");
    EXPECT_THAT(rowsOf(mails[0]), ElementsAre("match a1", "match crossposted", "match a2"));
    EXPECT_EQ(subjectOf(mails[1]), second + ": 1 matching article");
    EXPECT_THAT(rowsOf(mails[1]), ElementsAre("match b1"));

    const std::string body = parseMessage(mails[0]).body;
    EXPECT_THAT(body, HasSubstr("1. match a1\r\n   From: Ann Example <ann@example.test>\r\n"
                                "   Date: Mon, 14 Dec 2026 07:00:00 +0000\r\n   Matched term: match\r\n   news:"
                                + a1.substr(1, a1.size() - 2)
                                + "\r\n   | The body of \"match a1\".\r\n   | The second line of a1.\r\n\r\n2."));
    EXPECT_THAT(body, Not(HasSubstr("quoted line")));
    EXPECT_THAT(body, Not(HasSubstr("signature")));
    EXPECT_THAT(body, Not(HasSubstr("nothing here")));
    EXPECT_THAT(parseMessage(mails[1]).body, HasSubstr("   From: Bob <bob@example.test>\r\n"));
    EXPECT_EQ(journalled("mailed", first), 3);
    EXPECT_EQ(journalled("mailed", second), 1);
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), first + ": 1-4\n" + second + ": 1-2\n");

    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_EQ(smtp.messages().size(), 2u) << engineLog();
}

// Past each-limit single mails in a pass the rest of it goes as a digest; a limit of 0 mails
// every match on its own.
struct EachLimitCase {
    const char *name;
    std::string limit;
    std::vector<std::string> subjects; // of the mails, in order; ": ..." after the group's name
    std::vector<std::string> digestRows = {}; // of the last mail, a digest; empty: none
};

class EngineEachLimitTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<EachLimitCase> {};

TEST_P(EngineEachLimitTest, TheRestOfThePassGoesAsADigest)
{
    const EachLimitCase &row = GetParam();
    const std::string group = freshGroup(row.name);
    for (int i = 1; i <= 5; ++i)
        innServer().post(article(group, "match " + std::to_string(i)));
    writeIni("delivery=each\neach-limit=" + row.limit + "\n");
    config(group).write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    std::vector<std::string> expected = row.subjects;
    for (std::string &subject : expected) {
        if (subject.starts_with(": "))
            subject = group + subject;
    }
    EXPECT_EQ(subjectsOf(smtp), expected) << engineLog();
    if (!row.digestRows.empty()) {
        EXPECT_EQ(rowsOf(smtp.messages().back()), row.digestRows);
    }
    EXPECT_EQ(journalled("mailed", group), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, EngineEachLimitTest,
    ::testing::Values(
        EachLimitCase{"two", "2", {"match 1", "match 2", ": 3 matching articles"}, {"match 3", "match 4", "match 5"}},
        EachLimitCase{"zero_is_no_limit", "0", {"match 1", "match 2", "match 3", "match 4", "match 5"}},
        EachLimitCase{"one_more_than_the_matches", "6", {"match 1", "match 2", "match 3", "match 4", "match 5"}},
        EachLimitCase{"four", "4", {"match 1", "match 2", "match 3", "match 4", ": 1 matching article"}, {"match 5"}}),
    RowName());

// A digest the mail server does not take leaves every one of its matches pending, the mark
// before them and nothing recorded mailed; the next healthy pass mails each once. A value of
// vorpa.ini that cannot be used is logged at each pass.
TEST_F(EngineInnTest, FailedDigestLeavesEveryMatchPending)
{
    const std::string group = freshGroup("digest-451");
    for (const char *subject : {"match 1", "match 2", "match 3"})
        innServer().post(article(group, subject));
    writeIni("delivery=digest\neach-limit=abc\n");
    ScriptedLineServer server(mailGreeting + upToTheData()
                              + std::vector<std::string>{"S: 451 4.3.0 try again later", "X: wait"});
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(server.port());
    settings.write();
    runEngine({"--once", "--timeout", "10"});
    const std::string failed = engineLog();
    EXPECT_THAT(failed, HasSubstr("the digest of 3 matches in " + group
                                  + ": the mail server refused it: 451 4.3.0 try again later; its matches are tried "
                                    "again next pass"));
    EXPECT_THAT(failed, HasSubstr("vorpa.ini: [mail] each-limit \"abc\" is not a whole number of 0 or more; 50 is "
                                  "used"));
    EXPECT_EQ(journalled("pending", group), 3);
    EXPECT_EQ(journalled("mailed", group), 0);
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": \n");
    // The server's refusal is why the matches wait, not a failed pass.
    const std::string status = TempDir::readFile("vorpa-filter.status");
    EXPECT_THAT(status, HasSubstr("waiting-reason the mail server refused a digest: 451 4.3.0 try again later\n"));
    EXPECT_THAT(status, HasSubstr("outcome passed\n"));

    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    ASSERT_EQ(smtp.messages().size(), 1u) << engineLog();
    EXPECT_THAT(rowsOf(smtp.messages()[0]), ElementsAre("match 1", "match 2", "match 3"));
    EXPECT_EQ(journalled("mailed", group), 3);
    const std::string log = engineLog().substr(failed.size());
    EXPECT_THAT(log, HasSubstr("each-limit \"abc\""));
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_EQ(smtp.messages().size(), 1u) << engineLog();
}

// An engine killed before it reads the reply to a digest it sent has recorded none of its
// matches mailed: the next pass mails them all again, the one digest in flight the only copy
// twice.
TEST_F(EngineInnTest, KilledDigestLosesNoMatch)
{
    const std::string first = freshGroup("digest-kill-a");
    const std::string second = freshGroup("digest-kill-b");
    innServer().post(article(first, "match a1"));
    innServer().post(article(first, "match a2"));
    innServer().post(article(second, "match b1"));
    writeIni("delivery=digest\n");
    const AiosmtpdServer killer({}, AiosmtpdFaults{.killAtMessage = 1, .killPidFile = enginePidFile()});
    ASSERT_NO_FATAL_FAILURE(runEngineToItsKill(killer.port(), {first, second}));
    EXPECT_EQ(journalled("mailed", first), 0);
    EXPECT_EQ(journalled("pending", first), 2);

    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    std::vector<std::vector<std::string>> rows;
    for (const auto &mail : killer.messages())
        rows.push_back(rowsOf(mail));
    EXPECT_THAT(rows, ElementsAre(ElementsAre("match a1", "match a2"), ElementsAre("match a1", "match a2"),
                                  ElementsAre("match b1")))
        << engineLog();
    EXPECT_EQ(journalled("mailed", first), 2);
    EXPECT_EQ(journalled("mailed", second), 1);
}
