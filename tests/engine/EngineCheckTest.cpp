// vorpa-filter --check FILE against INN's TLS port, which serves only after AUTHINFO, and
// aiosmtpd with STARTTLS and AUTH: each step on a line of its own, a wrong password, a missing
// group and a certificate for another name said as such, the exit status, and nothing mailed
// unless --send-test-mail asks for it. Against a scripted mail server: the user's address tried
// with RCPT TO, and a server that will not relay without a login said as such.

#include "tests/engine/InnFixture.h"
#include "tests/engine/MailScript.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TestCertificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

struct CheckCase {
    const char *name;
    bool rightNewsPassword = true;
    bool rightMailPassword = true;
    bool missingGroup = false;
    bool mailCertificateForAnotherName = false;
    bool sendTestMail = false;
    bool badTerms = false;
    int exitCode = 0;
    std::vector<std::string> lines = {}; // besides the steps every row passes
};

class EngineCheckTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<CheckCase> {};

TEST_P(EngineCheckTest, ShowsEachStep)
{
    const CheckCase &row = GetParam();
    const TestCertificate certificate(
        directory.path(), row.mailCertificateForAnotherName ? "DNS:mail.example.test" : "DNS:localhost,IP:127.0.0.1");
    const AiosmtpdServer submission(AiosmtpdOptions{.tls = AiosmtpdOptions::Tls::StartTls,
                                                    .certificate = certificate.certificate(),
                                                    .key = certificate.key(),
                                                    .user = "me@example.test",
                                                    .password = "app-pw"});
    TempDir::writeFile(".netrc", "machine localhost login " + innServer().user() + " password "
                                     + (row.rightNewsPassword ? innServer().password() : "wrong") + "\n"
                                     + "machine 127.0.0.1 login me@example.test password "
                                     + (row.rightMailPassword ? "app-pw" : "wrong") + "\n");
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string group = freshGroup(std::string("check-") + row.name);
    innServer().post(article(group, "one article"));
    EngineConfig settings = config(group);
    settings.nntp = "nntps://localhost:" + std::to_string(innServer().tlsPort());
    settings.smtp = "smtp://127.0.0.1:" + std::to_string(submission.port());
    if (row.missingGroup)
        settings.groups.push_back({"vorpa.test.missing", {}});
    if (row.badTerms) {
        settings.generalTerms.push_back("regex:(a");
        settings.groups.front().second.push_back("not:from:subject:x");
    }
    settings.write();
    // The settings under another name: --check reads the file it is given, not config.txt.
    std::filesystem::rename("config.txt", "unsaved-settings");
    TempDir::writeFile("both-ca.pem",
                       TempDir::readFile(innServer().caFile()) + TempDir::readFile(certificate.certificate()));
    QStringList arguments{"--check", "unsaved-settings", "--ca-file", "both-ca.pem"};
    if (row.sendTestMail)
        arguments << "--send-test-mail";
    const EngineResult result = runEngine(arguments);

    EXPECT_EQ(result.exitCode, row.exitCode) << result.out << result.err;
    const std::string news = "news: connected to localhost:" + std::to_string(innServer().tlsPort()) + " over TLS 1.";
    EXPECT_THAT(result.out, HasSubstr(news)) << result.err;
    EXPECT_THAT(result.out, HasSubstr("certificate for localhost\n"));
    for (const std::string &line : row.lines)
        EXPECT_THAT(result.out, HasSubstr(line)) << result.out;
    EXPECT_THAT(result.out, HasSubstr(row.exitCode == 0 ? "check: every step passed\n" : "check: a step failed\n"));
    EXPECT_THAT(result.out + result.err, Not(HasSubstr("app-pw")));
    EXPECT_FALSE(std::filesystem::exists("config.txt"));
    EXPECT_FALSE(std::filesystem::exists("logfile.txt"));
    const auto mails = submission.messages();
    ASSERT_EQ(mails.size(), row.sendTestMail && row.exitCode == 0 ? 1u : 0u);
    if (!mails.empty()) {
        EXPECT_EQ(subjectOf(mails[0]), "VORPA news filter: test mail");
    }
}

const std::string smtpSteps = "mail: greeting: 220";

INSTANTIATE_TEST_SUITE_P(
    Steps, EngineCheckTest,
    ::testing::Values(
        CheckCase{.name = "every_step_passes",
                  .lines = {"news: logged in as ", "news: group vorpa.test.check-every_step_passes.",
                            " found, 1 article\n", smtpSteps, "mail: STARTTLS: TLSv1.",
                            "mail: logged in as me@example.test\n", "mail: sender me@example.test accepted\n",
                            "mail: recipient me@example.test accepted\n"}},
        CheckCase{.name = "test_mail_sent",
                  .sendTestMail = true,
                  .lines = {"mail: logged in as me@example.test\n", "mail: test mail accepted for me@example.test\n"}},
        CheckCase{.name = "wrong_news_password",
                  .rightNewsPassword = false,
                  .exitCode = 1,
                  .lines = {"news: wrong user name or password: 481", "mail: sender me@example.test accepted\n"}},
        CheckCase{.name = "missing_group",
                  .missingGroup = true,
                  .exitCode = 1,
                  .lines = {" found, 1 article\n", "news: no such group vorpa.test.missing: 411"}},
        // Each term that cannot be used is a failed step; the servers are still tried.
        CheckCase{.name = "bad_terms",
                  .badTerms = true,
                  .exitCode = 1,
                  .lines = {"terms: the term \"regex:(a\" of the general list cannot be used: regex: unbalanced "
                            "parenthesis at 7\n",
                            "terms: the term \"not:from:subject:x\" of group vorpa.test.check-bad_terms.",
                            " cannot be used: from: and subject: both name a header; a term looks in one at 10\n",
                            "mail: recipient me@example.test accepted\n"}},
        CheckCase{.name = "wrong_mail_password",
                  .rightMailPassword = false,
                  .exitCode = 1,
                  .lines = {"news: logged in as ", "mail: wrong user name or password: 535"}},
        CheckCase{.name = "mail_certificate_for_another_name",
                  .mailCertificateForAnotherName = true,
                  .exitCode = 1,
                  .lines = {smtpSteps, "mail: the certificate of 127.0.0.1:"}}),
    RowName());

// A mail server that takes the sender and answers RCPT TO for the user's address, as Postfix
// does by default for a client that has not logged in: the check goes on to RCPT TO and says
// what the refusal means, and never goes on to DATA. No login is stored (HOME holds no
// ~/.netrc), and the news server is not there.
struct MailCheckCase {
    const char *name;
    bool startTls;
    std::string recipientReply;
    std::string line;
};

class EngineMailCheckTest : public ::testing::TestWithParam<MailCheckCase> {};

TEST_P(EngineMailCheckTest, TriesTheRecipientAndSaysWhyItWasRefused)
{
    const MailCheckCase &row = GetParam();
    const TempDir directory;
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    const std::vector<std::string> &greeting = row.startTls ? startTlsGreeting : mailGreeting;
    ScriptedLineServer server(
        greeting
            + std::vector<std::string>{"C: MAIL", "S: 250 2.1.0 ok", "C: RCPT", "S: " + row.recipientReply, "X: wait"},
        &certificate);
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(closedPort());
    settings.smtp = (row.startTls ? "smtp://127.0.0.1:" : "127.0.0.1:") + std::to_string(server.port());
    settings.write("unsaved-settings");
    const EngineResult result = runEngine(
        {"--check", "unsaved-settings", "--ca-file", QString::fromStdString(certificate.certificate().string())});

    EXPECT_THAT(result.out, HasSubstr("mail: sender me@example.test accepted\n"));
    EXPECT_THAT(result.out, HasSubstr(row.line)) << result.out;
    ASSERT_TRUE(server.waitForClose());
    ASSERT_FALSE(server.receivedLines().empty());
    EXPECT_EQ(server.receivedLines().back(), "RCPT TO:<me@example.test>");
    EXPECT_EQ(result.exitCode, 1); // the news server is not there
}

const std::string relayRefusal = "554 5.7.1 <me@example.test>: Relay access denied";

INSTANTIATE_TEST_SUITE_P(
    Replies, EngineMailCheckTest,
    ::testing::Values(MailCheckCase{"recipient_accepted", false, "250 2.1.5 ok",
                                    "mail: recipient me@example.test accepted\ncheck: a step failed\n"},
                      MailCheckCase{"relay_refused_without_a_stored_login", true, relayRefusal,
                                    "mail: the server will not relay without a login, and none is stored for "
                                    "127.0.0.1: "
                                        + relayRefusal + "\n"},
                      MailCheckCase{"relay_refused_without_tls", false, relayRefusal,
                                    "mail: the server will not relay without a login, and a login goes only over "
                                    "TLS (smtp:// or smtps://): "
                                        + relayRefusal + "\n"}),
    RowName());

// The news steps of --check against a scripted news server, the session opened as a pass opens
// it (MODE READER, CAPABILITIES, the login): what a refused login means by its code, a login
// the server asks for said once with the server's own reply, and a group the server will not
// let this user read told by its name while the check goes on. The mail server is not there.
struct NewsCheckCase {
    const char *name;
    bool storedLogin;
    std::vector<std::string> afterCapabilities; // rows after the reply to CAPABILITIES
    std::vector<std::string> commands; // every line the check sent
    std::vector<std::string> lines; // lines of the output, each whole
    std::string absent = {}; // a text the output may not hold ("" for no such check)
};

class EngineNewsCheckTest : public ::testing::TestWithParam<NewsCheckCase> {
protected:
    TempDir directory;
};

TEST_P(EngineNewsCheckTest, SaysWhatTheServerSaid)
{
    const NewsCheckCase &row = GetParam();
    ScriptedLineServer server(std::vector<std::string>{"S: 200 ready", "C: MODE READER", "S: 200 reading",
                                                       "C: CAPABILITIES", "S: 500 unknown command"}
                              + row.afterCapabilities);
    if (row.storedLogin)
        TempDir::writeFile(".netrc", "machine 127.0.0.1 login ann password s3cret\n");
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(server.port());
    settings.smtp = "127.0.0.1:" + std::to_string(closedPort());
    settings.groups = {{"alt.a", {}}, {"alt.b", {}}};
    settings.write("unsaved-settings");
    const EngineResult result = runEngine({"--check", "unsaved-settings", "--timeout", "5"});

    EXPECT_EQ(result.exitCode, 1) << result.out;
    for (const std::string &line : row.lines)
        EXPECT_THAT(result.out, HasSubstr("\n" + line + "\n")) << result.out;
    if (!row.absent.empty()) {
        EXPECT_THAT(result.out, Not(HasSubstr(row.absent))) << result.out;
    }
    server.waitForClose(5000);
    EXPECT_EQ(server.receivedLines(), row.commands);
}

const std::vector<std::string> sentLogin = {"MODE READER", "CAPABILITIES", "AUTHINFO USER ann", "AUTHINFO PASS s3cret",
                                            "QUIT"};

std::vector<std::string> refusedLogin(const std::string &refusal)
{
    return {"C: AUTHINFO USER ann", "S: 381 password", "C: AUTHINFO PASS s3cret",
            "S: " + refusal,        "C: QUIT",         "S: 205 bye"};
}

const std::string tooManyConnections = "news: too many connections for your user: try again later or close "
                                       "another reader: ";

INSTANTIATE_TEST_SUITE_P(
    Replies, EngineNewsCheckTest,
    ::testing::Values(NewsCheckCase{"wrong_password_481",
                                    true,
                                    refusedLogin("481 authentication failed"),
                                    sentLogin,
                                    {"news: wrong user name or password: 481 authentication failed"}},
                      NewsCheckCase{"too_many_connections_482",
                                    true,
                                    refusedLogin("482 too many connections for ann"),
                                    sentLogin,
                                    {tooManyConnections + "482 too many connections for ann"},
                                    "wrong user name"},
                      NewsCheckCase{"too_many_connections_502",
                                    true,
                                    refusedLogin("502 max connections reached"),
                                    sentLogin,
                                    {tooManyConnections + "502 max connections reached"},
                                    "wrong user name"},
                      NewsCheckCase{
                          "login_wanted_without_one_said_once",
                          false,
                          {"C: GROUP alt.a", "S: 480 authentication required", "C: QUIT", "S: 205 bye"},
                          {"MODE READER", "CAPABILITIES", "GROUP alt.a", "QUIT"},
                          {"news: the server asks for a login, and none is stored for 127.0.0.1: 480 authentication "
                           "required"},
                          "neither the keyring"},
                      NewsCheckCase{"group_without_permission_named_and_the_next_checked",
                                    true,
                                    {"C: AUTHINFO USER ann", "S: 381 password", "C: AUTHINFO PASS s3cret",
                                     "S: 281 welcome", "C: GROUP alt.a", "S: 502 no permission", "C: GROUP alt.b",
                                     "S: 211 3 1 3 alt.b", "C: QUIT", "S: 205 bye"},
                                    {"MODE READER", "CAPABILITIES", "AUTHINFO USER ann", "AUTHINFO PASS s3cret",
                                     "GROUP alt.a", "GROUP alt.b", "QUIT"},
                                    {"news: logged in as ann",
                                     "news: group alt.a cannot be read: no permission for it: 502 no "
                                     "permission",
                                     "news: group alt.b found, 3 articles"},
                                    "wrong user name"}),
    RowName());
