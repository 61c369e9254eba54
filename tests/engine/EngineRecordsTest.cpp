// Where the engine keeps its records (the lock, vorpa.newsrc, vorpa.journal) and what it does
// when it cannot write them: it mails nothing it could not mark.

#include "engine/Engine.h"
#include "engine/MailJournal.h"
#include "tests/engine/EngineRun.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <unistd.h>

using ::testing::HasSubstr;

namespace {

// Makes a record unwritable; returns why that cannot be done here, or "". The undo runs at
// the end, whatever happened. When unprivileged is set and the test runs as root, whom no
// permission binds, the engine runs without root's capabilities.
struct Unwritable {
    std::function<std::string()> make;
    std::function<void()> undo;
    bool unprivileged = false;
};

EngineResult runEngineMaybeUnprivileged(bool unprivileged, const QStringList &arguments)
{
    QProcess process;
    prepareEngine(process, arguments);
    if (unprivileged && ::geteuid() == 0) {
        // A user namespace of its own leaves root without its capabilities here, so the
        // permissions bind it, while it stays the owner of what it reaches (a build tree
        // under /root, which another user could not enter).
        process.setArguments(QStringList{QStringLiteral("--user"), process.program()} + arguments);
        process.setProgram(QStringLiteral("unshare"));
    }
    process.start();
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
}

} // namespace

struct UnwritableCase {
    const char *name;
    std::function<Unwritable()> records;
    std::string printed; // on standard error
};

class EngineUnwritableTest : public ::testing::TestWithParam<UnwritableCase> {
protected:
    TempDir directory;
};

TEST_P(EngineUnwritableTest, EndsWithStatus2BeforeAnyMail)
{
    const UnwritableCase &row = GetParam();
    // A news server that would hand out a match: it must never be asked.
    ScriptedLineServer news({"S: 200 ready", "X: wait"});
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(news.port());
    settings.smtp = "127.0.0.1:" + std::to_string(closedPort());
    settings.generalTerms = {"match"};
    settings.groups = {{"alt.a", {}}};
    settings.write();
    TempDir::writeFile("vorpa.newsrc", "alt.a: 1-3\n");
    const Unwritable records = row.records();
    const std::string cannot = records.make();
    EngineResult result;
    if (cannot.empty())
        result = runEngineMaybeUnprivileged(records.unprivileged, {"--once", "--timeout", "2"});
    records.undo();
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_THAT(result.err, HasSubstr(row.printed));
    EXPECT_EQ(news.connections(), 0);
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), "alt.a: 1-3\n");
    // Where the engine could take the directory, its status says why no pass was made.
    if (!records.unprivileged) {
        const std::optional<EngineStatus> status = EngineStatus::parse(
            QByteArray::fromStdString(TempDir::readFile(EngineStatus::fileName)));
        ASSERT_TRUE(status);
        EXPECT_EQ(status->outcome, EngineStatus::Outcome::Failed);
        EXPECT_THAT(status->failure.toStdString(), HasSubstr(row.printed));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, EngineUnwritableTest,
    ::testing::Values(
        // Root is bound by the immutable flag (chattr +i), which ext4 and most others know.
        UnwritableCase{"immutable_newsrc",
                       [] {
                           return Unwritable{[] {
                                                 return std::system("chattr +i vorpa.newsrc 2>/dev/null") == 0
                                                            ? std::string()
                                                            : "the file system has no immutable flag";
                                             },
                                             [] {
                                                 [[maybe_unused]] int ignored = std::system(
                                                     "chattr -i vorpa.newsrc 2>/dev/null");
                                             }};
                       },
                       "cannot put the new vorpa.newsrc in place"},
        UnwritableCase{"read_only_directory",
                       [] {
                           return Unwritable{[] {
                                                 std::filesystem::permissions(".", std::filesystem::perms(0555));
                                                 return std::string();
                                             },
                                             [] { std::filesystem::permissions(".", std::filesystem::perms(0755)); },
                                             true};
                       },
                       "cannot write vorpa-filter.lock in this directory"},
        UnwritableCase{"journal_is_a_directory",
                       [] {
                           return Unwritable{[] {
                                                 std::filesystem::create_directory("vorpa.journal");
                                                 return std::string();
                                             },
                                             [] {}, false};
                       },
                       "cannot read vorpa.journal"}),
    RowName());

// Two engines in one directory never run at once, whatever their TMPDIR.
TEST(EngineLockTest, LockLivesInTheWorkingDirectory)
{
    TempDir directory;
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(closedPort());
    settings.connectAtStart = false;
    settings.unit = "Hours";
    settings.amount = "1";
    settings.groups = {{"alt.a", {"x"}}};
    settings.write();
    std::filesystem::create_directory("tmp-one");
    std::filesystem::create_directory("tmp-two");
    QProcess first;
    prepareEngine(first, {});
    QProcessEnvironment environment = first.processEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), QDir::current().filePath(QStringLiteral("tmp-one")));
    first.setProcessEnvironment(environment);
    first.start();
    ASSERT_TRUE(waitForLog("vorpa-filter started"));
    EXPECT_TRUE(std::filesystem::exists(Engine::lockFileName));
    // The journal is on the disk before the first pass, for the first mail of the directory.
    EXPECT_THAT(TempDir::readFile(MailJournal::fileName), ::testing::StartsWith("# vorpa-filter: "));

    QProcess second;
    prepareEngine(second, {"--once"});
    environment.insert(QStringLiteral("TMPDIR"), QDir::current().filePath(QStringLiteral("tmp-two")));
    second.setProcessEnvironment(environment);
    second.start();
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_THAT(second.readAllStandardError().toStdString(), HasSubstr("another engine holds this directory"));
    EXPECT_THAT(engineLog(), ::testing::Not(HasSubstr("cannot use news server")));

    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

// cron's --once: a stop while the engine connects is no failure.
TEST(EngineSignalTest, SigtermWhileConnectingEndsWithStatus0)
{
    TempDir directory;
    ScriptedLineServer news({"X: silent"});
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(news.port());
    settings.groups = {{"alt.a", {"x"}}};
    settings.write();
    QProcess engine;
    prepareEngine(engine, {"--once"});
    engine.start();
    QDeadlineTimer deadline(20000);
    while (news.connections() == 0 && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_EQ(news.connections(), 1);
    ::kill(pid_t(engine.processId()), SIGTERM);
    ASSERT_TRUE(engine.waitForFinished(10000));
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0) << engineLog();
}
