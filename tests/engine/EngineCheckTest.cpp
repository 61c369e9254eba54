// vorpa-filter --check FILE against INN's TLS port, which serves only after AUTHINFO, and
// aiosmtpd with STARTTLS and AUTH: each step on a line of its own, a wrong password, a missing
// group and a certificate for another name said as such, the exit status, and nothing mailed
// unless --send-test-mail asks for it.

#include "tests/engine/InnFixture.h"
#include "tests/support/RowName.h"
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
    int exitCode = 0;
    std::vector<std::string> lines; // besides the steps every row passes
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
                            "mail: logged in as me@example.test\n", "mail: sender me@example.test accepted\n"}},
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
        CheckCase{.name = "wrong_mail_password",
                  .rightMailPassword = false,
                  .exitCode = 1,
                  .lines = {"news: logged in as ", "mail: wrong user name or password: 535"}},
        CheckCase{.name = "mail_certificate_for_another_name",
                  .mailCertificateForAnotherName = true,
                  .exitCode = 1,
                  .lines = {smtpSteps, "mail: the certificate of 127.0.0.1:"}}),
    RowName());
