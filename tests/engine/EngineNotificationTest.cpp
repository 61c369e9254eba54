// The desktop hears of the passes of engines started one pass at a time (--once, as the timer
// starts them), through a notification server of the test's own on the private session bus of
// dbus-run-session: a failure once per reason, a recovery once, and the mailed matches only when
// vorpa.ini asks for them.

#include "tests/engine/InnFixture.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::StartsWith;

class EngineNotificationTest : public EngineInnTest {
protected:
    void SetUp() override
    {
        // dbus-run-session's bus, never the desktop's of whoever runs the test.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        m_server.start(QStringLiteral(NOTIFICATION_SERVER), {QString::fromStdString(m_told.string())});
        ASSERT_TRUE(m_server.waitForStarted(10000));
        QDeadlineTimer deadline(20000);
        while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QStringLiteral("org.freedesktop.Notifications"))) {
            ASSERT_FALSE(deadline.hasExpired()) << m_server.readAllStandardError().toStdString();
            QThread::msleep(50);
        }
    }

    void TearDown() override
    {
        m_server.kill();
        m_server.waitForFinished(10000);
    }

    // The notifications told so far, one "SUMMARY | BODY" each.
    std::vector<std::string> told() const
    {
        std::vector<std::string> lines;
        std::istringstream text(TempDir::readFile(m_told));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        return lines;
    }

private:
    std::filesystem::path m_told = directory.path() / "told.txt";
    QProcess m_server;
};

TEST_F(EngineNotificationTest, FailureIsToldOnceAndTheRecoveryToo)
{
    const std::string group = freshGroup("notified");
    innServer().post(article(group, "match while the mail server is down"));
    EngineConfig settings = config(group);
    const std::string down = "127.0.0.1:" + std::to_string(closedPort());
    settings.smtp = down;
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    EXPECT_THAT(told(),
                ElementsAre(StartsWith("The news filter's pass failed | cannot reach the mail server " + down + ": ")));

    // Another reason is told again.
    settings.nntp = "nntps://localhost:" + std::to_string(innServer().tlsPort());
    settings.write();
    const QStringList trusted = {"--once", "--ca-file", QString::fromStdString(innServer().caFile().string())};
    ASSERT_EQ(runEngine(trusted).exitCode, 1) << engineLog();
    ASSERT_EQ(runEngine(trusted).exitCode, 1) << engineLog();
    EXPECT_EQ(told().size(), 2u);
    EXPECT_THAT(told().back(), StartsWith("The news filter's pass failed | the news server localhost:"
                                          + std::to_string(innServer().tlsPort())
                                          + " asks for a login, and none it takes is stored: 480 "));

    // The recovery once; the match that waited is mailed, and told of only when vorpa.ini asks.
    settings = config(group);
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    ASSERT_EQ(smtp.messages().size(), 1u) << engineLog();
    EXPECT_EQ(told().size(), 3u);
    EXPECT_EQ(told().back(), "The news filter works again | Its last pass passed: 1 article scanned, 1 match mailed.");

    TempDir::writeFile("vorpa.ini", "[notify]\nmailed=true\n");
    innServer().post(article(group, "match told of"));
    innServer().post(article(group, "another match told of"));
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    EXPECT_EQ(told().size(), 4u);
    EXPECT_EQ(told().back(), "The news filter mailed 2 matches | 2 articles scanned.");
}
