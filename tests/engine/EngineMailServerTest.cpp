// The mail server at its edges, against INN for news: refusals of the message itself (a notice
// goes in its place) and of the server's state (the match waits), a refused recipient, a slow
// reply to the end of the data, a stop while the server holds that reply, and a server that
// closes the connection after each mail.

#include "engine/MailJournal.h"
#include "enginefiles/EngineStatus.h"
#include "tests/engine/InnFixture.h"
#include "tests/engine/MailScript.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TestCertificate.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// An article larger than the mail server takes is replaced by a notice and the others go on:
// refused with 552 after its data, or before MAIL FROM when the server announced its SIZE
// (RFC 1870) after EHLO. The notice names the article and links to it.
struct TooLargeCase {
    const char *name;
    bool announced; // over smtp://, where EHLO shows the SIZE
    std::string refusal;
};

class EngineTooLargeTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<TooLargeCase> {};

TEST_P(EngineTooLargeTest, NoticeGoesInItsPlaceAndTheOthersGoOn)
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
    EXPECT_THAT(subjectsOf(small), ElementsAre("Not mailed: match too large", "match that fits")) << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("\"match too large\" (term \"match\"): the mail server refused it as too large: "
                                       + row.refusal));
    const ParsedMessage parsed = parseMessage(small.messages().at(0));
    // Mail rules sort it with the group's other mails.
    EXPECT_THAT(parsed.header("List-Id"), ElementsAre("<" + group + ".localhost>"));
    const std::string notice = parsed.body;
    EXPECT_THAT(notice, HasSubstr("Group:   " + group + "\r\n"));
    EXPECT_THAT(notice, HasSubstr("Subject: match too large\r\n"));
    EXPECT_THAT(notice, HasSubstr("From:    Ann Example <ann@example.test>\r\n"));
    EXPECT_THAT(notice, HasSubstr("the mail server refused it as too large: " + row.refusal));
    EXPECT_THAT(notice, ::testing::MatchesRegex("(.|\r|\n)*\r\nArticle: news:[^<> ]+@[^<> ]+\r\n(.|\r|\n)*"));
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" noticed " + group + " 1 <"));
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-2\n");

    innServer().post(article(group, "match of the next pass"));
    ASSERT_EQ(runEngine(arguments).exitCode, 0);
    EXPECT_THAT(subjectsOf(small),
                ElementsAre("Not mailed: match too large", "match that fits", "match of the next pass"))
        << engineLog();
}

INSTANTIATE_TEST_SUITE_P(Sizes, EngineTooLargeTest,
                         ::testing::Values(TooLargeCase{"refused_after_the_data", false, "552"},
                                           TooLargeCase{"larger_than_the_announced_size", true,
                                                        "Message too large: at least"}),
                         RowName());

// A table of refusals, each to every mail of a pass against a scripted mail server, then a
// pass to aiosmtpd: a refusal of the message itself has a notice mailed in the match's place
// (its article never), one of the server's state leaves the match pending, and after the second
// in a row the pass mails no more. Each match reaches the user once, as its mail or its notice.
struct RefusalCase {
    const char *name;
    std::string reply; // to the end of the data
    bool final; // about the message: a notice goes in its place
};

class EngineRefusalTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EngineRefusalTest, EveryMatchReachesTheUserOnce)
{
    const RefusalCase &row = GetParam();
    const std::string group = freshGroup(row.name);
    const std::vector<std::string> matches = {"match 1", "match 2", "match 3"};
    for (const std::string &subject : matches)
        innServer().post(article(group, subject));
    // A refused mail ends its connection: the next mail comes over a new one.
    const std::vector<std::string> refused = upToTheData() + std::vector<std::string>{"S: " + row.reply, "X: next"};
    std::vector<std::string> script = mailGreeting;
    if (row.final) {
        for (std::size_t i = 0; i < matches.size(); ++i)
            script = script + refused + mailGreeting + upToTheData() + std::vector<std::string>{"S: 250 noticed"};
    } else {
        script = script + refused + mailGreeting + upToTheData() + std::vector<std::string>{"S: " + row.reply};
    }
    ScriptedLineServer server(script + std::vector<std::string>{"X: wait"});
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(server.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once", "--timeout", "10"}).exitCode, 0) << engineLog();
    ASSERT_TRUE(server.waitForScript(1000)) << engineLog();
    const std::string journal = TempDir::readFile(MailJournal::fileName);
    const std::optional<EngineStatus> status = EngineStatus::parse(TempDir::readFile(EngineStatus::fileName));
    ASSERT_TRUE(status);
    if (row.final) {
        for (const std::string &subject : matches)
            EXPECT_THAT(server.received(), HasSubstr("Subject: Not mailed: " + subject));
        for (int number = 1; number <= 3; ++number)
            EXPECT_THAT(journal, HasSubstr(" noticed " + group + " " + std::to_string(number) + " <"));
        EXPECT_EQ(status->waiting, 0);
        EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-3\n");
    } else {
        EXPECT_THAT(engineLog(), HasSubstr("\"match 2\" (term \"match\"): the mail server refused it for now too: "
                                           + row.reply + "; no more mail in this pass"));
        EXPECT_THAT(journal, Not(HasSubstr(" mailed ")));
        EXPECT_EQ(status->waiting, 3);
        EXPECT_EQ(status->waitingReason.toStdString(), "the mail server refuses mail for now: " + row.reply);
        EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": \n");
    }

    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_EQ(subjectsOf(smtp), row.final ? std::vector<std::string>{} : matches) << engineLog();
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-3\n");
}

INSTANTIATE_TEST_SUITE_P(Replies, EngineRefusalTest,
                         ::testing::Values(RefusalCase{"quota", "550 5.4.5 Daily user sending quota exceeded", false},
                                           RefusalCase{"rate", "450 4.7.0 Too many messages, slow down", false},
                                           RefusalCase{"rate_closing", "421 4.7.0 Try again later, closing connection",
                                                       false},
                                           RefusalCase{"mailbox_full", "552 5.2.2 Mailbox full", false},
                                           RefusalCase{"policy", "550 5.7.1 Relaying denied", false},
                                           RefusalCase{"temporary", "451 4.3.0 Local problem", false},
                                           RefusalCase{"unknown_5xx", "554 Transaction failed", false},
                                           RefusalCase{"size", "552 5.3.4 Message too big for system", true},
                                           RefusalCase{"media", "554 5.6.0 Message content cannot be delivered", true},
                                           RefusalCase{"content", "550 5.7.1 message content rejected", true}),
                         RowName());

// A refusal for the server's state, then the next mail accepted: the refusal was about the one
// mail, which waits for the next pass while the mailing goes on; the mark stays before it.
TEST_F(EngineInnTest, OneRefusedMailWaitsWhileTheOthersGo)
{
    const std::string group = freshGroup("onerefused");
    for (int i = 1; i <= 3; ++i)
        innServer().post(article(group, "match " + std::to_string(i)));
    ScriptedLineServer server(mailGreeting + upToTheData()
                              + std::vector<std::string>{"S: 550 5.4.5 Daily user sending quota exceeded", "X: next"}
                              + mailGreeting + upToTheData() + std::vector<std::string>{"S: 250 taken"} + upToTheData()
                              + std::vector<std::string>{"S: 250 taken", "X: wait"});
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(server.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once", "--timeout", "10"}).exitCode, 0) << engineLog();
    EXPECT_THAT(engineLog(), HasSubstr("\"match 1\" (term \"match\"): the mail server refused it for now: 550 5.4.5 "
                                       "Daily user sending quota exceeded; it waits for the next pass"));
    EXPECT_THAT(engineLog(), HasSubstr("\"match 3\" (term \"match\"): mailed to"));
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": \n");

    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(smtp), ElementsAre("match 1")) << engineLog();
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-3\n");
}

// A match that waited for its mail for more than three days (its first pending line in the
// journal, written here with an old time) is tried once more, and gets the notice in place of
// its article when the server still refuses it; a healthy server takes the article itself.
TEST_F(EngineInnTest, MatchWaitingForDaysGetsTheNoticeWhenStillRefused)
{
    const std::string group = freshGroup("longwait");
    const std::string messageId = innServer().post(article(group, "match that waited"));
    innServer().post(article(group, "match of today"));
    EngineConfig settings = config(group);
    settings.headnum = "1"; // "Scan last" 1: the waiting match comes from the journal alone
    const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-3).addSecs(-60);
    const std::string waiting = since.toString(Qt::ISODate).toStdString() + " pending " + group + " 1 " + messageId
                                + " match\n";
    const std::string quota = "550 5.4.5 Daily user sending quota exceeded";
    ScriptedLineServer server(mailGreeting + upToTheData() + std::vector<std::string>{"S: " + quota, "X: next"}
                              + mailGreeting + upToTheData() + std::vector<std::string>{"S: 250 notice taken"}
                              + upToTheData() + std::vector<std::string>{"S: 250 taken", "X: wait"});
    settings.smtp = "127.0.0.1:" + std::to_string(server.port());
    settings.write();
    TempDir::writeFile(MailJournal::fileName, waiting);
    ASSERT_EQ(runEngine({"--once", "--timeout", "10"}).exitCode, 0) << engineLog();
    EXPECT_THAT(server.received(), HasSubstr("Subject: Not mailed: match that waited\r\n"));
    EXPECT_THAT(engineLog(), HasSubstr("more than 3 days, and the mail server still refuses it: " + quota
                                       + "; a notice goes in its place"));
    EXPECT_THAT(server.received(), HasSubstr("Subject: match of today\r\n"));
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" noticed " + group + " 1 " + messageId));

    // The same wait before a server that takes it: the article itself goes.
    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    TempDir::writeFile(MailJournal::fileName, waiting);
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    EXPECT_THAT(subjectsOf(smtp), ElementsAre("match that waited")) << engineLog();
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" mailed " + group + " 1 " + messageId));
}

// The user's own address refused at RCPT, by a server that still takes the data: refused for
// the server's state, with the server's reply, tried again at the next pass.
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
    EXPECT_THAT(engineLog(), HasSubstr("the mail server refused it for now: the server refused the recipient: 550 "
                                       "5.1.1 no such mailbox; it waits for the next pass"));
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

// A stop while the mail server has not yet answered the end of a mail's data: the engine waits
// for the reply, so the mail the server takes is recorded as mailed and never sent again; the
// next match waits for the next pass. By SIGTERM and by vorpa-filter --stop.
struct EndOfDataStopCase {
    const char *name;
    bool stopOption;
};

class EngineEndOfDataStopTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<EndOfDataStopCase> {};

TEST_P(EngineEndOfDataStopTest, AcceptedMailIsNotSentAgain)
{
    const std::string group = freshGroup(GetParam().name);
    innServer().post(article(group, "match in flight"));
    innServer().post(article(group, "match after the stop"));
    ScriptedLineServer server(mailGreeting + upToTheData()
                              + std::vector<std::string>{"W: 2000", "S: 250 taken", "X: wait"});
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(server.port());
    settings.write();
    QProcess engine;
    prepareEngine(engine, {"--once"});
    engine.start();
    QElapsedTimer waited;
    waited.start();
    while (server.received().find("\r\n.\r\n") == std::string::npos && waited.elapsed() < 20000)
        QThread::msleep(20);
    ASSERT_NE(server.received().find("\r\n.\r\n"), std::string::npos) << engineLog();
    if (GetParam().stopOption)
        EXPECT_EQ(runEngine({"--stop"}).exitCode, 0);
    else
        ::kill(pid_t(engine.processId()), SIGTERM);
    ASSERT_TRUE(engine.waitForFinished(20000));
    EXPECT_EQ(engine.exitCode(), 0);
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" mailed " + group + " 1 <"));
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), HasSubstr(" pending " + group + " 2 <"));

    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_THAT(subjectsOf(smtp), ElementsAre("match after the stop")) << engineLog();
}

INSTANTIATE_TEST_SUITE_P(Ways, EngineEndOfDataStopTest,
                         ::testing::Values(EndOfDataStopCase{"sigterm", false}, EndOfDataStopCase{"stop_option", true}),
                         RowName());

// SIGTERM while the mail server holds its reply to the end of the data for good: the engine
// waits for it a bounded time, then ends the session and itself; the match stays pending.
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
    ASSERT_TRUE(engine.waitForFinished(30000)) << "the engine waited for the server without end";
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
