// vorpa-sendmail with --oauth2-online-account: the desktop's account of the sender's address
// (a service of the test's own on the private session bus of dbus-run-session) gives the token
// that the real server that checks tokens (OAuthMailServer) takes or refuses.

#include "tests/support/OAuthMailServer.h"
#include "tests/support/OnlineAccountsService.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/tools/SendmailProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

using testing::HasSubstr;
using testing::Not;

namespace {

using State = OAuthMailServer::TokenState;

struct AccountTokenCase {
    const char *name;
    State state;
    int exitCode;
    const char *errorStart; // what standard error begins with
};

const AccountTokenCase accountTokenCases[] = {
    {"active_token", State::Active, 0, ""},
    {"expired_token", State::Expired, 1, "vorpa-sendmail: Authentication failed: 535 5.7.8 "},
};

class SendmailOnlineAccountTest : public testing::TestWithParam<AccountTokenCase> {};

// The account's address is the sender's, in other letters' case; the login is the account's SMTP
// user, not the sender.
TEST_P(SendmailOnlineAccountTest, LogsInWithTheTokenOfTheSendersAccount)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the mail server that checks tokens runs only as root";
    const AccountTokenCase &row = GetParam();
    TempDir dir;
    OAuthMailServer server;
    const std::string token = std::string("token-") + row.name;
    server.setToken(token, server.user(), row.state);
    OnlineAccountsService accounts;
    accounts.setAccounts(
        {{.address = "Ann@Example.org", .provider = "Microsoft", .token = token, .smtpUser = server.user()}});

    const ToolResult result = runTool(
        toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f", "ann@example.org", "-t",
                     "someone@example.org", "-S", std::string("Account ") + row.name, "-T", "-", "--starttls",
                     "--cafile", server.caFile().string(), "--oauth2-online-account"}),
        "Sent with the desktop's token.\n");
    EXPECT_EQ(result.exitCode, row.exitCode) << result.err << server.logs();
    EXPECT_THAT(result.err, testing::StartsWith(row.errorStart));
    if (row.exitCode != 0) {
        EXPECT_THAT(result.err, HasSubstr(" (the reply to AUTH OAUTHBEARER ********)\n"));
    }
    EXPECT_THAT(result.out + result.err, Not(HasSubstr(token)));
    EXPECT_EQ(accounts.tokensAsked(), 1);
    const std::vector<std::filesystem::path> messages = server.waitForMessages(row.exitCode == 0 ? 1 : 0);
    ASSERT_EQ(messages.size(), row.exitCode == 0 ? 1U : 0U) << server.logs();
    if (!messages.empty()) {
        EXPECT_THAT(TempDir::readFile(messages.front()), HasSubstr(std::string("Subject: Account ") + row.name));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SendmailOnlineAccountTest, testing::ValuesIn(accountTokenCases), RowName());

// No account of the sender's address: nothing is sent, and the words say why.
TEST(SendmailOnlineAccountMissingTest, SendsNothing)
{
    OnlineAccountsService accounts;
    accounts.setAccounts({{.address = "zoe@example.org", .token = "zoe-token"}});
    const ToolResult result = runTool(toArguments({"-s", "127.0.0.1", "-p", "9", "-f", "ann@example.org", "-t",
                                                   "someone@example.org", "--starttls", "--oauth2-online-account"}));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "vorpa-sendmail: no online account of the desktop has the mail address ann@example.org\n");
    EXPECT_EQ(accounts.tokensAsked(), 0);
}

} // namespace
