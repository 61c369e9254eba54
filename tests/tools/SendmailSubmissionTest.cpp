// vorpa-sendmail on today's submission servers: the Date: and Message-ID: it adds.

#include "tests/support/AiosmtpdServer.h"
#include "tests/support/Python.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/tools/SendmailProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using testing::ElementsAre;
using testing::MatchesRegex;

namespace {

// The Date: and Message-ID: of a received message as Python's email package reads them with
// its current policy: how many of each, the date's distance from now and whether its offset is
// the local one, the identifier, and the defects found in each.
std::string identityAsPythonReadsIt(const std::filesystem::path &message)
{
    return runPython("import datetime, email, email.policy, sys\n"
                     "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
                     "date, mid = m['Date'], m['Message-ID']\n"
                     "print(len(m.get_all('Date')), len(m.get_all('Message-ID')))\n"
                     "now = datetime.datetime.now().astimezone()\n"
                     "print(abs((date.datetime - now).total_seconds()) < 600,\n"
                     "      date.datetime.utcoffset() == now.utcoffset(), len(date.defects))\n"
                     "print(str(mid).strip(), len(mid.defects))\n",
                     {}, {QString::fromStdString(message.string())});
}

TEST(SendmailIdentityTest, AddsADateAndAMessageIdThatPythonReads)
{
    AiosmtpdServer server;
    const ToolResult result = runTool(toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f",
                                                   "ann@mail.example.org", "-t", "bob@example.org"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(server.messages().size(), 1u);
    EXPECT_THAT(identityAsPythonReadsIt(server.messages()[0]),
                MatchesRegex("1 1\nTrue True 0\n<[0-9a-f]{32}@mail\\.example\\.org> 0\n"));
}

TEST(SendmailIdentityTest, KeepsTheUsersOwnWhateverTheirLetterCase)
{
    AiosmtpdServer server;
    const ToolResult result = runTool(toArguments(
        {"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f", "ann@example.org", "-t", "bob@example.org", "-H",
         "date: Mon, 01 Jan 2024 10:00:00 +0000", "-H", "MESSAGE-ID: <own.1@example.net>"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(server.messages().size(), 1u);
    const ParsedMessage message = parseMessage(server.messages()[0]);
    EXPECT_THAT(message.header("Date"), ElementsAre(MatchesRegex("Mon, 01 Jan 2024 10:00:00 \\+0000 *")));
    EXPECT_THAT(message.header("Message-ID"), ElementsAre(MatchesRegex("<own\\.1@example\\.net> *")));
}

} // namespace
