// vorpa-sendmail with --oauth2-command: a token helper script of the test's own gives the token
// that the real server that checks tokens (OAuthMailServer) takes or refuses; and a provider
// that no longer takes passwords, told apart from a wrong password.

#include "tests/support/MailRecorder.h"
#include "tests/support/OAuthMailServer.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"
#include "tests/tools/SendmailProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using testing::HasSubstr;
using testing::Not;

namespace {

using State = OAuthMailServer::TokenState;

struct ToolTokenCase {
    const char *name;
    State state;
    int exitCode;
    std::vector<std::string> errorLines; // what standard error must hold, each in turn
};

const ToolTokenCase toolTokenCases[] = {
    {"active_token", State::Active, 0, {"vorpa-sendmail: the token command said: token for vorpa@example.test\n"}},
    {"expired_token",
     State::Expired,
     1,
     {"vorpa-sendmail: the token command said: token for vorpa@example.test\n",
      "vorpa-sendmail: Authentication failed: 535 5.7.8 ", "(OAUTHBEARER token refused: status invalid_token",
      " (the reply to AUTH OAUTHBEARER ********)\n"}},
};

class SendmailOAuthTest : public testing::TestWithParam<ToolTokenCase> {};

// The helper prints the token for the sender it is given; no --user: the sender logs in.
TEST_P(SendmailOAuthTest, LogsInWithTheTokenThatTheCommandPrints)
{
    const ToolTokenCase &row = GetParam();
    TempDir dir;
    OAuthMailServer server;
    const std::string token = std::string("token-") + row.name;
    server.setToken(token, server.user(), row.state);
    const std::filesystem::path helper = dir.path() / "token helper.sh";
    TempDir::writeFile(helper, "#!/bin/sh\necho \"token for $1\" >&2\necho '" + token + "'\n");
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);

    const ToolResult result = runTool(
        toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f", server.user(), "-t",
                     "someone@example.org", "-S", std::string("Tool ") + row.name, "-T", "-", "--starttls", "--cafile",
                     server.caFile().string(), "--oauth2-command", "'" + helper.string() + "' " + server.user()}),
        "Sent with a token.\n");
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err << server.logs();
    std::size_t at = 0;
    for (const std::string &line : row.errorLines) {
        const std::size_t found = result.err.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nnot in\n" << result.err;
        at = found + line.size();
    }
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(token)));
    const std::vector<std::filesystem::path> messages = server.waitForMessages(row.exitCode == 0 ? 1 : 0);
    ASSERT_EQ(messages.size(), row.exitCode == 0 ? 1U : 0U) << server.logs();
    if (!messages.empty()) {
        EXPECT_THAT(TempDir::readFile(messages.front()), HasSubstr(std::string("Subject: Tool ") + row.name));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SendmailOAuthTest, testing::ValuesIn(toolTokenCases), RowName());

// A provider that refuses password logins for OAuth2's sake is named as such, after its reply;
// a wrong password is not.
TEST(SendmailPasswordsRefusedTest, SaysThatTheProviderWantsOAuth2)
{
    for (const auto &[reply, refused] :
         {std::pair<std::string, bool>{"535 5.7.139 Authentication unsuccessful, basic authentication is disabled.",
                                       true},
          {"535 5.7.8 Error: authentication failed: authentication failure", false}}) {
        TempDir dir;
        ScriptedLineServer server({"S: 220 ready", "C: EHLO " + qualifiedHeloName(), "S: 250-sink\r\n250 AUTH PLAIN",
                                   "C: AUTH PLAIN", "S: " + reply, "X: wait"});
        TempDir::writeFile("pw", "secret\n");
        std::filesystem::permissions("pw", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const ToolResult result = runTool(
            toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f", "ann@example.org", "-t",
                         "bob@example.org", "--user", "ann@example.org", "--password-file", "pw"}));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.err, HasSubstr("vorpa-sendmail: Authentication failed: " + reply));
        const std::string words = "vorpa-sendmail: this provider no longer accepts passwords: sign in with OAuth2 "
                                  "(--oauth2-online-account, --oauth2-command)\n";
        EXPECT_EQ(result.err.find(words) != std::string::npos, refused) << result.err;
    }
}

} // namespace
