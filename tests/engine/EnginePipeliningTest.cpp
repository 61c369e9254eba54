// A pass over eleven groups against a scripted server that reads every command of a pipeline
// before it answers the first: the first group goes alone, the next ten go together (their
// GROUPs, then each GROUP with its overview), a match's article is asked for as soon as its
// group's overview is read, while the later groups' overviews are still on the way, and a fault
// in the middle of them leaves the marks of the groups already scanned as a pass one group at a
// time would.

#include "tests/engine/EngineRun.h"
#include "tests/engine/NewsScript.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

constexpr int groupCount = 11;

std::string group(int index)
{
    return "alt.g" + std::to_string(index);
}

// Everything up to the replies of the ten groups' overviews: the greeting, the first group on
// its own, the ten GROUPs together, then each GROUP with its OVER, all read before any reply.
std::vector<std::string> scriptUpToTheOverviews()
{
    std::vector<std::string> script = {
        "S: 200 ready",        "C: MODE READER", "S: 200 reading",
        "C: CAPABILITIES",     "S: 500 unknown", "C: GROUP alt.g0",
        "S: 211 1 1 1 alt.g0", "C: OVER 1-1",    "S: 224 overview\r\n" + overview(1, "nothing") + "\r\n."};
    std::string groups;
    for (int i = 1; i < groupCount; ++i) {
        script.push_back("C: GROUP " + group(i));
        groups += (groups.empty() ? "" : "\r\n") + ("211 1 1 1 " + group(i));
    }
    script.push_back("W: 200");
    script.push_back("S: " + groups);
    for (int i = 1; i < groupCount; ++i) {
        script.push_back("C: GROUP " + group(i));
        script.push_back("C: OVER 1-1");
    }
    script.push_back("W: 200");
    return script;
}

// The replies of the groups' GROUP and OVER from `from` to before `to`; group `matching`
// holds the article that matches.
std::string overviewReplies(int from, int to, int matching = -1)
{
    std::string replies;
    for (int i = from; i < to; ++i) {
        replies += (replies.empty() ? "" : "\r\n") + ("211 1 1 1 " + group(i)) + "\r\n224 overview\r\n"
                   + overview(1, i == matching ? "a match" : "nothing") + "\r\n.";
    }
    return replies;
}

std::vector<std::string> commandsUpToTheOverviews()
{
    std::vector<std::string> commands = {"MODE READER", "CAPABILITIES", "GROUP alt.g0", "OVER 1-1"};
    for (int i = 1; i < groupCount; ++i)
        commands.push_back("GROUP " + group(i));
    for (int i = 1; i < groupCount; ++i) {
        commands.push_back("GROUP " + group(i));
        commands.push_back("OVER 1-1");
    }
    return commands;
}

struct PipelineCase {
    const char *name;
    std::vector<std::string> rest = {}; // the script after scriptUpToTheOverviews()
    bool dryRun = false;
    std::vector<std::string> extraCommands = {}; // sent after commandsUpToTheOverviews()
    std::string logged = {};
    std::string printed = {};
    int exitCode = 0;
    std::string newsrc = {};
};

class EnginePipeliningTest : public ::testing::TestWithParam<PipelineCase> {
protected:
    TempDir directory;
};

} // namespace

TEST_P(EnginePipeliningTest, GroupsGoTogetherAndFaultsKeepTheMarks)
{
    const PipelineCase &row = GetParam();
    std::vector<std::string> script = scriptUpToTheOverviews();
    script.insert(script.end(), row.rest.begin(), row.rest.end());
    ScriptedLineServer server(script);
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(server.port());
    settings.smtp = "127.0.0.1:" + std::to_string(closedPort());
    settings.generalTerms = {"match"};
    for (int i = 0; i < groupCount; ++i)
        settings.groups.push_back({group(i), {}});
    settings.write();
    const EngineResult result = runEngine({row.dryRun ? "--dry-run" : "--once", "--timeout", "2"}, 30000);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    EXPECT_THAT(engineLog(), HasSubstr(row.logged));
    EXPECT_THAT(result.out, HasSubstr(row.printed));
    server.waitForClose(5000);
    std::vector<std::string> commands = commandsUpToTheOverviews();
    commands.insert(commands.end(), row.extraCommands.begin(), row.extraCommands.end());
    EXPECT_EQ(server.receivedLines(), commands);
    EXPECT_EQ(row.newsrc.empty() ? "" : TempDir::readFile("vorpa.newsrc"), row.newsrc);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EnginePipeliningTest,
    ::testing::Values(
        PipelineCase{.name = "ten_groups_in_flight_together",
                     .rest = {"S: " + overviewReplies(1, groupCount, 5), "C: QUIT", "S: 205 bye", "X: close"},
                     .dryRun = true,
                     .extraCommands = {"QUIT"},
                     .logged = "group alt.g10: articles 1-1 scanned, 0 matches",
                     .printed = "would mail article 1 of alt.g5 \"a match\""},
        PipelineCase{.name = "a_match_fetched_while_the_later_overviews_are_on_the_way",
                     .rest = {"S: " + overviewReplies(1, 3, 2), "C: GROUP alt.g2", "C: ARTICLE 1",
                              "S: " + overviewReplies(3, groupCount) + "\r\n211 1 1 1 alt.g2\r\n423 no such article",
                              "C: QUIT", "S: 205 bye", "X: close"},
                     .extraCommands = {"GROUP alt.g2", "ARTICLE 1", "QUIT"},
                     .logged = "article 1 of alt.g2 \"a match\" (term \"match\"): gone from the server before it "
                               "could be mailed (423 no such article)",
                     // A group's line is added when its mark first moves: alt.g2's once its article is settled.
                     .newsrc = "alt.g0: 1-1\nalt.g1: 1-1\nalt.g3: 1-1\nalt.g4: 1-1\nalt.g5: 1-1\nalt.g6: 1-1\nalt.g7: "
                               "1-1\nalt.g8: 1-1\nalt.g9: 1-1\nalt.g10: 1-1\nalt.g2: 1-1\n"},
        PipelineCase{.name = "dropped_after_three_of_the_ten",
                     .rest = {"S: " + overviewReplies(1, 4), "X: close"},
                     .logged = "group alt.g4: the server closed the connection",
                     .exitCode = 1,
                     .newsrc = "alt.g0: 1-1\nalt.g1: 1-1\nalt.g2: 1-1\nalt.g3: 1-1\n"},
        PipelineCase{.name = "a_group_gone_between_its_two_groups",
                     .rest = {"S: " + overviewReplies(1, 4) + "\r\n411 no such group\r\n224 overview\r\n"
                                  + overview(1, "a match from alt.g3") + "\r\n.\r\n" + overviewReplies(5, groupCount),
                              "C: QUIT", "S: 205 bye", "X: close"},
                     .extraCommands = {"QUIT"},
                     .logged = "group alt.g4: no such group on the server (411 no such group)",
                     .newsrc = "alt.g0: 1-1\nalt.g1: 1-1\nalt.g2: 1-1\nalt.g3: 1-1\nalt.g5: 1-1\nalt.g6: 1-1\nalt.g7: "
                               "1-1\nalt.g8: 1-1\nalt.g9: 1-1\nalt.g10: 1-1\n"}),
    RowName());
