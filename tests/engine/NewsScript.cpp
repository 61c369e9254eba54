/*
 * Runs the engine for one pass against a ScriptedLineServer that replays a NewsScript row, then
 * checks what the pass left behind. playNewsScript writes the settings through EngineConfig and
 * seeds .netrc and vorpa.newsrc when the row gives them. It then chooses --dry-run or --once and
 * compares the exit code, the log, the printed output, the commands the server received and the
 * final vorpa.newsrc.
 */
#include "tests/engine/NewsScript.h"

#include "tests/engine/EngineRun.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using ::testing::HasSubstr;
using ::testing::Not;

std::string overview(long long number, const std::string &subject)
{
    return std::to_string(number) + "\t" + subject + "\tann@example.test\t1 Jan 2024 00:00:00 GMT\t<"
           + std::to_string(number) + "@example.test>\t\t100\t3";
}

void playNewsScript(const NewsScript &row)
{
    ScriptedLineServer server(row.script);
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(server.port());
    settings.smtp = "127.0.0.1:" + std::to_string(closedPort());
    settings.fullHeader = row.fullHeader;
    settings.organization = row.organization;
    settings.headnum = row.headnum;
    settings.generalTerms = {row.term};
    settings.groups = {{"alt.a", {}}, {"alt.b", {}}};
    settings.write();
    if (!row.netrc.empty())
        TempDir::writeFile(".netrc", row.netrc);
    if (!row.newsrcBefore.empty())
        TempDir::writeFile("vorpa.newsrc", row.newsrcBefore);
    // A row that expects printed output is a dry run; every other row runs a single real pass with
    // --once.
    const bool dryRun = !row.printed.empty();
    const EngineResult result = runEngine({dryRun ? "--dry-run" : "--once", "--timeout", "2"}, 30000);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
    EXPECT_THAT(engineLog(), HasSubstr(row.logged));
    if (!row.notLogged.empty()) {
        EXPECT_THAT(engineLog(), Not(HasSubstr(row.notLogged)));
    }
    if (dryRun) {
        EXPECT_THAT(result.out, HasSubstr(row.printed));
    }
    // Waiting for the connection to close before reading receivedLines lets the comparison see
    // every command the engine sent.
    server.waitForClose(5000);
    EXPECT_EQ(server.receivedLines(), row.expectedCommands);
    // An empty expected newsrc means the file must not exist, so a row cannot ask for an existing
    // empty file.
    if (row.newsrc.empty()) {
        EXPECT_FALSE(std::filesystem::exists("vorpa.newsrc"));
    } else {
        EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), row.newsrc);
    }
}
