// The engine takes its logins from the desktop's keyring: news over TLS from INN, which serves
// that port only after AUTHINFO, and mail over STARTTLS with AUTH to aiosmtpd, with no ~/.netrc
// at all; a refused keyring login is named as the keyring's; a keyring that does not answer is
// waited for once and said so. Run beside a real keyring daemon on a private session bus
// (keyring_session.sh).

#include "keyring/ServerLogin.h"
#include "tests/engine/InnFixture.h"
#include "tests/engine/MailScript.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TestCertificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST_F(EngineInnTest, ReadsAndMailsWithTheKeyringsLogins)
{
    constexpr std::chrono::seconds keyringWait(20);
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    const AiosmtpdServer submission(AiosmtpdOptions{.tls = AiosmtpdOptions::Tls::StartTls,
                                                    .certificate = certificate.certificate(),
                                                    .key = certificate.key(),
                                                    .user = "me@example.test",
                                                    .password = "app password"});
    ASSERT_EQ(storeServerLogin(LoginService::News, QStringLiteral("localhost"),
                               QString::fromStdString(innServer().user()),
                               QString::fromStdString(innServer().password()), keyringWait)
                  .place,
              StoredLogin::Place::Keyring);
    ASSERT_EQ(storeServerLogin(LoginService::Mail, QStringLiteral("127.0.0.1"), QStringLiteral("me@example.test"),
                               QStringLiteral("app password"), keyringWait)
                  .place,
              StoredLogin::Place::Keyring);
    ASSERT_FALSE(std::filesystem::exists(".netrc"));

    const std::string group = freshGroup("keyring");
    innServer().post(article(group, "match with the keyring's logins"));
    EngineConfig settings = config(group);
    settings.nntp = "nntps://localhost:" + std::to_string(innServer().tlsPort());
    settings.smtp = "smtp://127.0.0.1:" + std::to_string(submission.port());
    settings.write();
    // Both servers' certificates: INN's own, and the one made for aiosmtpd.
    const std::string caFile = "both-ca.pem";
    TempDir::writeFile(caFile, TempDir::readFile(innServer().caFile()) + TempDir::readFile(certificate.certificate()));
    const EngineResult result = runEngine({"--once", "--ca-file", QString::fromStdString(caFile)});
    EXPECT_EQ(result.exitCode, 0) << result.err << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("1 mailed"));
    const auto mails = submission.messages();
    ASSERT_EQ(mails.size(), 1u) << engineLog();
    EXPECT_THAT(AiosmtpdServer::envelope(mails[0]), ElementsAre("MAIL FROM me@example.test", "RCPT TO me@example.test",
                                                                "AUTH me@example.test", StartsWith("TLS TLSv1.")));
    EXPECT_EQ(subjectOf(mails[0]), "match with the keyring's logins");
    EXPECT_EQ(engineLog().find("app password"), std::string::npos);
}

// A keyring login the news server refuses is named as the keyring's, not as ~/.netrc's, and
// the pass reads without it.
TEST_F(EngineInnTest, RefusedKeyringLoginIsNamedAsTheKeyrings)
{
    ASSERT_EQ(storeServerLogin(LoginService::News, QStringLiteral("127.0.0.1"), QStringLiteral("nobody"),
                               QStringLiteral("wrong"), std::chrono::seconds(20))
                  .place,
              StoredLogin::Place::Keyring);
    const std::string group = freshGroup("refused-keyring-login");
    innServer().post(article(group, "match without the keyring's login"));
    config(group).write();
    const EngineResult result = runEngine({"--once"});
    EXPECT_EQ(result.exitCode, 0) << result.err << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("the news server refused the login of the keyring"));
    EXPECT_EQ(smtp.messages().size(), 1u) << engineLog();
}

// A keyring that does not answer (its daemon stopped) is waited for once, and the check says so
// on a line of its own; the mail login then comes from ~/.netrc.
TEST(EngineStalledKeyringTest, CheckWaitsOnceAndSaysSo)
{
    const TempDir directory;
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    ScriptedLineServer server({"S: 220 ready", "C: EHLO", "S: 250-hi\r\n250-STARTTLS\r\n250 AUTH PLAIN", "C: STARTTLS",
                               "S: 220 go ahead", "X: tls", "C: EHLO", "S: 250-hi\r\n250 AUTH PLAIN", "C: AUTH",
                               "S: 235 2.7.0 accepted", "C: MAIL", "S: 250 ok", "C: RCPT", "S: 250 ok", "X: wait"},
                              &certificate);
    TempDir::writeFile(".netrc", "machine 127.0.0.1 login me@example.test password pw\n");
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(closedPort());
    settings.smtp = "smtp://127.0.0.1:" + std::to_string(server.port());
    settings.write("unsaved-settings");
    const pid_t daemon = pid_t(qEnvironmentVariableIntValue("KEYRING_DAEMON_PID"));
    ASSERT_GT(daemon, 0);
    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    const EngineResult result = runEngine(
        {"--check", "unsaved-settings", "--ca-file", QString::fromStdString(certificate.certificate().string())});
    ::kill(daemon, SIGCONT);
    const std::string notice = "keyring: the keyring did not answer in 10 s; logins come from ~/.netrc, and this "
                               "program does not wait for it so long again\n";
    const std::size_t at = result.out.find(notice);
    ASSERT_NE(at, std::string::npos) << result.out << result.err;
    EXPECT_EQ(result.out.find(notice, at + 1), std::string::npos);
    EXPECT_THAT(result.out, HasSubstr("mail: logged in as me@example.test\n"));
    EXPECT_THAT(result.out, HasSubstr("mail: recipient me@example.test accepted\n"));
}
