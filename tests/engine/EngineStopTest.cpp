// A running engine asked to stop in the middle of a pass, by SIGTERM (as systemd and the desktop
// stop it) or by vorpa-filter --stop (which returns once the engine has ended), ends cleanly
// with status 0.

#include "tests/engine/EngineRun.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <QProcess>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>

using ::testing::HasSubstr;

namespace {

// Whether the process still runs: it exists and is not a zombie waiting for its parent.
bool runs(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    const size_t nameEnd = line.rfind(") ");
    return nameEnd != std::string::npos && line.substr(nameEnd + 2, 1) != "Z";
}

} // namespace

struct StopRow {
    const char *name;
    bool stopOption; // vorpa-filter --stop, else SIGTERM
};

class EngineStopTest : public ::testing::TestWithParam<StopRow> {
protected:
    TempDir directory;
};

TEST_P(EngineStopTest, EndsInTheMiddleOfAPass)
{
    ScriptedLineServer server({"S: 200 ready", "C: MODE READER", "X: silent"});
    EngineConfig settings;
    settings.nntp = "127.0.0.1:" + std::to_string(server.port());
    settings.amount = "1";
    settings.groups = {{"alt.a", {"x"}}};
    settings.write();
    QProcess engine;
    prepareEngine(engine, {});
    engine.start();
    // The engine waits for the answer to MODE READER.
    ASSERT_TRUE(waitForLog("connected to news server", 10000));

    if (GetParam().stopOption) {
        const EngineResult stop = runEngine({"--stop"});
        EXPECT_EQ(stop.exitCode, 0) << stop.err;
        EXPECT_FALSE(runs(engine.processId()));
    } else {
        ::kill(pid_t(engine.processId()), SIGTERM);
    }
    ASSERT_TRUE(engine.waitForFinished(5000));
    EXPECT_EQ(engine.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(engine.exitCode(), 0);
    EXPECT_THAT(engineLog(), HasSubstr("vorpa-filter stopped"));

    const EngineResult again = runEngine({"--stop"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, HasSubstr("no engine runs in this directory"));
}

INSTANTIATE_TEST_SUITE_P(Ways, EngineStopTest,
                         ::testing::Values(StopRow{"sigterm", false}, StopRow{"stop_option", true}), RowName());
