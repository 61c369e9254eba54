// vorpa.filter.status as the engine keeps it through a pass against INN, and an engine stopped
// in the middle of a large pass while a slow mail server holds a mail: it ends, says so in its
// status, and the next pass mails every match once.

#include "enginefiles/EngineStatus.h"
#include "tests/engine/InnFixture.h"
#include "tests/engine/MailScript.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using ::testing::HasSubstr;

namespace {

std::optional<EngineStatus> savedStatus()
{
    return EngineStatus::parse(QByteArray::fromStdString(TempDir::readFile(EngineStatus::fileName)));
}

// The Subject line of a saved mail as it stands: the subjects here are plain ASCII, and Python's
// decoding (subjectOf) costs a second a mail.
std::string rawSubject(const std::filesystem::path &mail)
{
    const std::string text = TempDir::readFile(mail);
    const size_t start = text.find("\nSubject: ");
    if (start == std::string::npos)
        return {};
    std::string subject = text.substr(start + 10, text.find('\n', start + 1) - start - 10);
    while (subject.ends_with(' ') || subject.ends_with('\r'))
        subject.pop_back();
    return subject;
}

} // namespace

TEST_F(EngineInnTest, StatusFollowsASinglePassToItsEnd)
{
    const std::string group = freshGroup("status");
    innServer().post(article(group, "A plain article"));
    innServer().post(article(group, "A match for the status"));
    innServer().post(article(group, "Another plain article"));
    config(group).write();

    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    QProcess engine;
    prepareEngine(engine, {"--once"});
    engine.start();
    ASSERT_TRUE(engine.waitForStarted(10000));
    const qint64 pid = engine.processId();
    ASSERT_TRUE(engine.waitForFinished(60000));
    ASSERT_EQ(engine.exitCode(), 0) << engineLog();

    const std::optional<EngineStatus> status = savedStatus();
    ASSERT_TRUE(status) << TempDir::readFile(EngineStatus::fileName);
    EXPECT_EQ(status->pid, pid);
    EXPECT_LE(before, status->runningSince);
    EXPECT_LE(status->runningSince, status->passStarted);
    EXPECT_LE(status->passStarted, status->passEnded);
    EXPECT_LE(status->passEnded, status->ended);
    EXPECT_LE(status->ended, QDateTime::currentDateTimeUtc().addSecs(1));
    EXPECT_FALSE(status->passRunning());
    EXPECT_EQ(status->articles, 3);
    EXPECT_EQ(status->mailed, 1);
    EXPECT_FALSE(status->nextPass.isValid());
}

// A large pass: the engine has scanned the group and waits for a mail server that took the
// first mail's data and does not answer. --stop ends it once the bounded wait for that reply is
// over; what it could not mail is mailed by the next pass, each match once.
TEST_F(EngineInnTest, StopEndsALargePassHeldByASlowMailServer)
{
    constexpr int articles = 200;
    const std::string group = freshGroup("stopped-pass");
    std::set<std::string> subjects;
    std::vector<std::string> posts;
    for (int i = 0; i < articles; ++i) {
        const std::string subject = "match number " + std::to_string(i);
        posts.push_back(article(group, subject));
        subjects.insert(subject);
    }
    innServer().postAll(posts);
    // After the first mail's data the server says nothing more.
    ScriptedLineServer slow(mailGreeting + upToTheData());
    EngineConfig settings = config(group);
    settings.smtp = "127.0.0.1:" + std::to_string(slow.port());
    settings.amount = "1"; // a running engine, a pass every minute
    settings.headnum = std::to_string(articles); // a new group's first pass scans them all
    settings.write();
    // A mail per match, past the 50 a pass that would send the rest as a digest.
    TempDir::writeFile("vorpa.ini", "[mail]\neach-limit=0\n");

    QProcess engine;
    prepareEngine(engine, {});
    engine.start();
    ASSERT_TRUE(engine.waitForStarted(10000));
    const auto killLeftEngine = qScopeGuard([&engine] {
        engine.kill();
        engine.waitForFinished(10000);
    });
    ASSERT_TRUE(slow.waitForScript(30000)) << engineLog();
    const std::optional<EngineStatus> during = savedStatus();
    ASSERT_TRUE(during);
    EXPECT_TRUE(during->passRunning());

    QElapsedTimer stopping;
    stopping.start();
    const EngineResult stop = runEngine({"--stop"}, 30000);
    ASSERT_TRUE(engine.waitForFinished(30000));
    // The time the engine took to end, for the record; what a loaded machine takes is no fault.
    RecordProperty("stop_ms", int(stopping.elapsed()));
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0);
    EXPECT_THAT(engineLog(), HasSubstr("vorpa-filter stopped"));
    const std::optional<EngineStatus> after = savedStatus();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->ended.isValid());
    EXPECT_EQ(after->mailed, 0);
    EXPECT_EQ(after->outcome, EngineStatus::Outcome::Stopped);
    EXPECT_EQ(after->waiting, articles); // every match found, pending from then on

    // The next pass, to a mail server that answers.
    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.amount = "0";
    settings.write();
    const EngineResult next = runEngine({"--once"});
    ASSERT_EQ(next.exitCode, 0) << engineLog();
    std::vector<std::string> mailed;
    for (const std::filesystem::path &mail : smtp.messages())
        mailed.push_back(rawSubject(mail));
    EXPECT_EQ(std::set<std::string>(mailed.begin(), mailed.end()), subjects) << engineLog();
    EXPECT_EQ(mailed.size(), size_t(articles));
}
