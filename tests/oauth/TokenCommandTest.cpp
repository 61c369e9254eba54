// The token command: real helper scripts that print a token, fail, hang or print nothing, run
// without a shell unless the command line names one.

#include "oauth/TokenCommand.h"

#include "mail/SecretText.h"

#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

struct TokenCommandCase {
    const char *name;
    const char *script; // written to helper.sh, run as "HELPER ARGUMENTS"; null: none
    const char *commandLine; // HELPER stands for the script's path
    const char *token; // the token, or "" for none
    const char *failure; // a part of the failure's words, or "" for success
    const char *errorOutput;
};

// clang-format off
const TokenCommandCase tokenCommandCases[] = {
    {"script_prints_a_token", "#!/bin/sh\necho \"refreshed for $1\" >&2\nprintf 'ya29.a0-token\\n'\n",
     "HELPER 'ann@example.org'", "ya29.a0-token", "", "refreshed for ann@example.org"},
    // Without a shell nothing is expanded: the words are the program's arguments as written.
    {"no_shell_unless_written", nullptr, "printf '%s|%s' $HOME \"a \\\"b\\\"\"", "$HOME|a \"b\"", "", ""},
    {"shell_when_written", nullptr, "sh -c 'printf \"%s\\r\\n\" \"$0\"' t0k3n", "t0k3n", "", ""},
    {"script_fails", "#!/bin/sh\necho 'invalid_grant: the refresh token has expired' >&2\nprintf 'half'\nexit 1\n",
     "HELPER", "", "failed with exit status 1", "invalid_grant: the refresh token has expired"},
    {"script_hangs", "#!/bin/sh\necho waiting >&2\nsleep 60\n", "HELPER", "", "did not end within 1 s and was stopped",
     "waiting"},
    {"script_prints_nothing", "#!/bin/sh\necho\n", "HELPER", "", "printed no token", ""},
    {"script_prints_two_lines", "#!/bin/sh\nprintf 'one\\ntwo\\n'\n", "HELPER", "", "printed more than one line", ""},
    {"program_missing", nullptr, "/nonexistent/token-helper", "", "could not be started", ""},
    {"quote_not_closed", nullptr, "helper 'ann", "", "quote that is not closed", ""},
};
// clang-format on

class TokenCommandTest : public testing::TestWithParam<TokenCommandCase> {
protected:
    TempDir dir;
};

TEST_P(TokenCommandTest, GivesTheTokenOrSaysWhyNot)
{
    const TokenCommandCase &row = GetParam();
    std::string commandLine = row.commandLine;
    if (row.script) {
        const std::filesystem::path helper = dir.path() / "helper.sh";
        TempDir::writeFile(helper, row.script);
        std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
        commandLine.replace(commandLine.find("HELPER"), 6, helper.string());
    }
    SecretText token;
    token.assign("left from before");
    const TokenCommandOutcome outcome = runTokenCommand(commandLine, token, std::chrono::seconds(1));
    EXPECT_EQ(token.text(), row.token);
    EXPECT_EQ(outcome.succeeded, *row.failure == '\0');
    if (*row.failure)
        EXPECT_THAT(outcome.failure, HasSubstr(row.failure));
    else
        EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.errorOutput, row.errorOutput);
}

INSTANTIATE_TEST_SUITE_P(Rows, TokenCommandTest, testing::ValuesIn(tokenCommandCases), RowName());

// A stop asked for while the command runs ends it at once, with what it started, long before
// its time limit; the token is never half taken.
TEST(TokenCommandStopTest, EndsTheCommandWhenTheCallerStops)
{
    const TempDir dir;
    const std::filesystem::path helper = dir.path() / "helper.sh";
    const std::filesystem::path started = dir.path() / "started";
    const std::filesystem::path child = dir.path() / "child";
    TempDir::writeFile(helper, "#!/bin/sh\nsleep 60 &\necho $! > '" + child.string() + "'\nprintf 'half'\ntouch '"
                                   + started.string() + "'\nwait\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    SecretText token;
    const TokenCommandOutcome outcome = runTokenCommand(helper.string(), token, std::chrono::minutes(5),
                                                        [&] { return std::filesystem::exists(started); });
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_THAT(outcome.failure, HasSubstr("was stopped with the rest of the work"));
    EXPECT_EQ(token.text(), "");
    // The sleep it started went with it (a zombie left for init to reap has gone too).
    const std::string pid = TempDir::readFile(child);
    const auto runs = [&] {
        std::ifstream stat("/proc/" + std::to_string(std::stoi(pid)) + "/stat");
        std::string line;
        return std::getline(stat, line) && line.substr(line.rfind(") ") + 2, 1) != "Z";
    };
    for (int waited = 0; waited < 50 && runs(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(runs()) << "process " << pid << " still runs";
}

// A shell's words: quotes join, backslashes escape, blanks separate.
TEST(SplitCommandWordsTest, SplitsAsAShellDoes)
{
    EXPECT_THAT(*splitCommandWords(R"(  a 'b  c'"d" "e \"f\" \$g \h" i\ j '' )"),
                ElementsAre("a", "b  cd", R"(e "f" $g \h)", "i j", ""));
    EXPECT_FALSE(splitCommandWords("a \"b"));
}

} // namespace
