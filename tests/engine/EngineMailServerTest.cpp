// The mail server at its edges, against INN for news: an article refused for good, a refused
// recipient, a slow reply to the end of the data, a stop while the server holds a reply, and a
// server that closes the connection after each mail.

#include "engine/MailJournal.h"
#include "tests/engine/InnFixture.h"
#include "tests/engine/MailScript.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TestCertificate.h"

#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An article larger than the mail server takes is given up for good and the others go on:
// refused with 552 after its data, or before MAIL FROM when the server announced its SIZE
// (RFC 1870) after EHLO.
struct TooLargeCase {
    const char *name;
    bool announced; // over smtp://, where EHLO shows the SIZE
    std::string refusal;
};

class EngineTooLargeTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<TooLargeCase> {};

TEST_P(EngineTooLargeTest, ArticleIsGivenUpAndTheOthersGoOn)
{
    const TooLargeCase &row = GetParam();
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    AiosmtpdOptions options{.sizeLimit = 3000};
    if (row.announced) {
        options.tls = AiosmtpdOptions::Tls::StartTls;
        options.certificate = certificate.certificate();
        options.key = certificate.key();
    }
    const AiosmtpdServer small(options);
    const std::string group = freshGroup(row.name);
    std::string body;
    for (int i = 0; i < 100; ++i)
        body += std::string(70, 'b') + "\n";
    innServer().post(article(group, "match too large") + body);
    innServer().post(article(group, "match that fits"));
    EngineConfig settings = config(group);
    settings.smtp = (row.announced ? "smtp://127.0.0.1:" : "127.0.0.1:") + std::to_string(small.port());
    settings.write();
    const QStringList arguments = {"--once", "--ca-file", QString::fromStdString(certificate.certificate().string())};
    ASSERT_EQ(runEngine(arguments).exitCode, 0);
    EXPECT_THAT(subjectsOf(small), ElementsAre("match that fits")) << engineLog();
    EXPECT_THAT(engineLog(),
                HasSubstr("\"match too large\" (term \"match\"): the mail server refused it for good: " + row.refusal));
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" refused " + group + " 1 <"));
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-2\n");

    innServer().post(article(group, "match of the next pass"));
    ASSERT_EQ(runEngine(arguments).exitCode, 0);
    EXPECT_THAT(subjectsOf(small), ElementsAre("match that fits", "match of the next pass")) << engineLog();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EngineTooLargeTest,
                         ::testing::Values(TooLargeCase{"refused_after_the_data", false, "552"},
                                           TooLargeCase{"larger_than_the_announced_size", true,
                                                        "Message too large: at least"}),
                         RowName());

// The user's own address refused at RCPT, by a server that still takes the data: a failed
// mail with the server's reply, tried again at the next pass.
TEST_F(EngineInnTest, RefusedRecipientIsAFailedMail)
{
    const std::string group = freshGroup("rcpt");
    innServer().post(article(group, "match for a refused address"));
    ScriptedLineServer server(mailGreeting + upToTheData("550 5.1.1 no such mailbox")
                              + std::vector<std::string>{"S: 250 taken anyway", "X: wait"});
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(server.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once", "--timeout", "10"}).exitCode, 0);
    EXPECT_THAT(engineLog(), HasSubstr("failed: the server refused the recipient: 550 5.1.1 no such mailbox; tried "
                                       "again next pass"));
    EXPECT_THAT(engineLog(), HasSubstr("0 mailed"));
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": \n");

    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(smtp), ElementsAre("match for a refused address")) << engineLog();
}

// RFC 5321 4.5.3.2.6: the reply to the end of the data is awaited longer than the reply limit.
TEST_F(EngineInnTest, SlowReplyToTheEndOfTheDataIsAwaited)
{
    const std::string group = freshGroup("slowdata");
    innServer().post(article(group, "match delivered slowly"));
    ScriptedLineServer server(
        mailGreeting + upToTheData()
        + std::vector<std::string>{"W: 12000", "S: 250 taken", "C: QUIT", "S: 221 bye", "X: wait"});
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(server.port());
    settings.write();
    // Every other reply, INN's too, has 10 s: room for a loaded machine.
    ASSERT_EQ(runEngine({"--once", "--timeout", "10"}).exitCode, 0);
    EXPECT_THAT(engineLog(), HasSubstr("\"match delivered slowly\" (term \"match\"): mailed to me@example.test"));
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-1\n");
}

// SIGTERM while the mail server holds its reply ends the session and the engine at once; the
// match stays pending.
TEST_F(EngineInnTest, SigtermWhileTheMailServerHoldsItsReply)
{
    const std::string group = freshGroup("sigterm");
    innServer().post(article(group, "match in flight"));
    ScriptedLineServer server(mailGreeting + upToTheData());
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(server.port());
    settings.write();
    QProcess engine;
    prepareEngine(engine, {"--once"});
    engine.start();
    ASSERT_TRUE(server.waitForScript(20000));
    ::kill(pid_t(engine.processId()), SIGTERM);
    ASSERT_TRUE(engine.waitForFinished(10000)) << "the engine waited for the server";
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0);
    EXPECT_THAT(engineLog(), HasSubstr("failed: stopped; tried again next pass"));
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" pending " + group + " 1 <"));
}

// One mail per connection: the engine connects again for each.
TEST_F(EngineInnTest, ServerThatClosesAfterEachMail)
{
    const AiosmtpdServer oneEach({}, AiosmtpdFaults{.closeAfterMessage = true});
    const std::string group = freshGroup("onepermail");
    for (int i = 1; i <= 3; ++i)
        innServer().post(article(group, "match " + std::to_string(i)));
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(oneEach.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once", "--timeout", "10"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(oneEach), ElementsAre("match 1", "match 2", "match 3")) << engineLog();
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-3\n");
}
