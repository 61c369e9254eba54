// Every way the engine reaches a server that config.txt marks TLS (a pass, --check,
// --check --send-test-mail, --list-groups) starts TLS before it says anything: a plain server
// listening on that port, greeting as a news or mail server would, sees a TLS ClientHello, or
// for STARTTLS an EHLO, and never a login, although ~/.netrc holds one for the host.

#include "tests/engine/InnFixture.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

// The server that config.txt marks TLS, played by a plain server on loopback.
enum class MarkedServer {
    News, // nntps://
    MailTls, // smtps://
    MailStartTls, // smtp://: STARTTLS required, and this server does not offer it
};

struct SecurityPathCase {
    const char *name;
    QStringList arguments; // "SETTINGS" stands for the settings file
    MarkedServer marked;
};

// For TLS from the start the server listens first: a client that starts TLS sends its
// ClientHello without waiting; one that does not waits for the greeting, then speaks in the
// clear.
std::vector<std::string> plainServerScript(MarkedServer marked)
{
    switch (marked) {
    case MarkedServer::News:
        return {"L: 500", "S: 200 news.example.test ready, posting allowed", "X: wait"};
    case MarkedServer::MailTls:
        return {"L: 500", "S: 220 mail.example.test ESMTP", "X: wait"};
    case MarkedServer::MailStartTls:
        return {"S: 220 mail.example.test ESMTP", "C: EHLO", "S: 250-mail.example.test\r\n250 AUTH PLAIN LOGIN",
                "X: wait"};
    }
    return {};
}

} // namespace

class EngineSecurityPathTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<SecurityPathCase> {};

TEST_P(EngineSecurityPathTest, StartsTlsBeforeAnyLogin)
{
    const SecurityPathCase &row = GetParam();
    ScriptedLineServer plain(plainServerScript(row.marked));
    const std::string port = std::to_string(plain.port());
    TempDir::writeFile(".netrc", "machine 127.0.0.1 login reader password never-in-clear\n");
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // The other server works: a pass has an article to mail, a check goes on to the marked one.
    const std::string group = freshGroup(std::string("tls-path-") + row.name);
    innServer().post(article(group, "a match"));
    EngineConfig settings = config(group);
    if (row.marked == MarkedServer::News)
        settings.nntp = "nntps://127.0.0.1:" + port;
    else
        settings.smtp = (row.marked == MarkedServer::MailTls ? "smtps://127.0.0.1:" : "smtp://127.0.0.1:") + port;
    settings.write("settings.txt");
    settings.write();
    QStringList arguments = row.arguments;
    arguments.replaceInStrings(QStringLiteral("SETTINGS"), QStringLiteral("settings.txt"));
    const EngineResult result = runEngine(arguments << "--timeout"
                                                    << "10");

    ASSERT_TRUE(plain.waitForClose()) << result.out << result.err;
    const std::string received = plain.received();
    if (row.marked == MarkedServer::MailStartTls)
        EXPECT_THAT(received, StartsWith("EHLO "));
    else
        EXPECT_TRUE(plain.receivedTlsHandshakeFirst()) << received;
    EXPECT_THAT(received, Not(HasSubstr("AUTH")));
    EXPECT_THAT(received, Not(HasSubstr("never-in-clear")));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, EngineSecurityPathTest,
    ::testing::Values(
        SecurityPathCase{"pass_news", {"--once"}, MarkedServer::News},
        SecurityPathCase{"pass_mail_tls", {"--once"}, MarkedServer::MailTls},
        SecurityPathCase{"pass_mail_starttls", {"--once"}, MarkedServer::MailStartTls},
        SecurityPathCase{"check_news", {"--check", "SETTINGS"}, MarkedServer::News},
        SecurityPathCase{"check_mail_tls", {"--check", "SETTINGS"}, MarkedServer::MailTls},
        SecurityPathCase{"check_mail_starttls", {"--check", "SETTINGS"}, MarkedServer::MailStartTls},
        SecurityPathCase{"test_mail_tls", {"--check", "SETTINGS", "--send-test-mail"}, MarkedServer::MailTls},
        SecurityPathCase{"test_mail_starttls", {"--check", "SETTINGS", "--send-test-mail"}, MarkedServer::MailStartTls},
        SecurityPathCase{"list_groups", {"--list-groups", "SETTINGS"}, MarkedServer::News}),
    RowName());
