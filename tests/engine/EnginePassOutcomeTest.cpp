// How a pass went, as the engine writes it into vorpa-filter.status for the window: a pass that
// passed, and a pass that failed at each step a user meets (a mail server that is down or
// refuses the login, a news server that refuses the login or wants one, an address left
// empty), each with its step in words, the server's reply and the matches that wait. Without a
// session bus no desktop is told, and nothing is kept of it.

#include "engine/DesktopNotifications.h"
#include "enginefiles/EngineStatus.h"
#include "tests/engine/InnFixture.h"
#include "tests/support/RowName.h"
#include "tests/support/TestCertificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

enum class Fault { None, MailServerDown, MailLoginRefused, NewsLoginRefused, NoNewsLogin, EmptyAddress };

struct OutcomeCase {
    const char *name;
    Fault fault;
    int exitCode;
    EngineStatus::Outcome outcome;
    // The failure's words, with {news} and {mail} for the servers' host and port.
    std::string failure;
    std::string reply; // how the reply starts
    std::optional<long long> waiting;
};

void replace(std::string &text, const std::string &from, const std::string &to)
{
    if (const size_t at = text.find(from); at != std::string::npos)
        text.replace(at, from.size(), to);
}

} // namespace

class EnginePassOutcomeTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(EnginePassOutcomeTest, StatusSaysHowThePassWent)
{
    const OutcomeCase &row = GetParam();
    const std::string group = freshGroup(row.name);
    innServer().post(article(group, "match to be mailed"));
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    const AiosmtpdServer submission(AiosmtpdOptions{.tls = AiosmtpdOptions::Tls::StartTls,
                                                    .certificate = certificate.certificate(),
                                                    .key = certificate.key(),
                                                    .user = "me@example.test",
                                                    .password = "s3cret"});
    EngineConfig settings = config(group);
    QString caFile = QString::fromStdString(innServer().caFile().string());
    std::string news = "127.0.0.1:" + std::to_string(innServer().port());
    std::string mail = "127.0.0.1:" + std::to_string(smtp.port());
    switch (row.fault) {
    case Fault::None:
        break;
    case Fault::MailServerDown:
        mail = "127.0.0.1:" + std::to_string(closedPort());
        settings.smtp = mail;
        break;
    case Fault::MailLoginRefused:
        TempDir::writeFile(".netrc", "machine 127.0.0.1 login me@example.test password wrong\n");
        mail = "127.0.0.1:" + std::to_string(submission.port());
        settings.smtp = "smtp://" + mail;
        caFile = QString::fromStdString(certificate.certificate().string());
        break;
    case Fault::NewsLoginRefused:
        TempDir::writeFile(".netrc", "machine localhost login " + innServer().user() + " password wrong\n");
        [[fallthrough]];
    case Fault::NoNewsLogin:
        news = "localhost:" + std::to_string(innServer().tlsPort());
        settings.nntp = "nntps://" + news;
        break;
    case Fault::EmptyAddress:
        settings.email = "";
        break;
    }
    settings.write();
    const EngineResult result = runEngine({"--once", "--timeout", "10", "--ca-file", caFile});
    EXPECT_EQ(result.exitCode, row.exitCode) << engineLog();

    const std::optional<EngineStatus> status = EngineStatus::parse(
        QByteArray::fromStdString(TempDir::readFile(EngineStatus::fileName)));
    ASSERT_TRUE(status) << TempDir::readFile(EngineStatus::fileName);
    EXPECT_TRUE(status->passEnded.isValid());
    EXPECT_TRUE(status->ended.isValid());
    EXPECT_EQ(status->outcome, row.outcome) << engineLog();
    std::string failure = row.failure;
    replace(failure, "{news}", news);
    replace(failure, "{mail}", mail);
    EXPECT_EQ(status->failure.toStdString(), failure) << engineLog();
    EXPECT_THAT(status->reply.toStdString(), StartsWith(row.reply));
    EXPECT_EQ(status->waiting, row.waiting);
    EXPECT_EQ(status->mailed, row.fault == Fault::None ? 1 : 0);
    // "Connect every 0" of the settings, when they could be read.
    EXPECT_EQ(status->intervalSeconds, row.fault == Fault::EmptyAddress ? std::nullopt : std::optional<double>(0));
    // No session bus: nothing was told, so nothing is kept as told.
    EXPECT_FALSE(std::filesystem::exists(DesktopNotifications::fileName));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EnginePassOutcomeTest,
    ::testing::Values(OutcomeCase{"passed", Fault::None, 0, EngineStatus::Outcome::Passed, "", "", 0},
                      OutcomeCase{"mail_server_down", Fault::MailServerDown, 0, EngineStatus::Outcome::Failed,
                                  "cannot reach the mail server {mail}", "", 1},
                      OutcomeCase{"mail_login_refused", Fault::MailLoginRefused, 0, EngineStatus::Outcome::Failed,
                                  "the mail server {mail} refused the login", "Authentication failed: 535", 1},
                      OutcomeCase{"news_login_refused", Fault::NewsLoginRefused, 1, EngineStatus::Outcome::Failed,
                                  "the news server {news} refused the login", "481", 0},
                      OutcomeCase{"no_news_login", Fault::NoNewsLogin, 1, EngineStatus::Outcome::Failed,
                                  "the news server {news} asks for a login, and none it takes is stored", "480", 0},
                      OutcomeCase{"empty_address", Fault::EmptyAddress, 2, EngineStatus::Outcome::Failed,
                                  "config.txt: #EMAIL \"\" names no mail address", "", std::nullopt}),
    RowName());
