// Engines killed with a mail in flight: the mail server saves the k-th message and kills the
// engine before it can read the reply; a clean pass follows. Every match is mailed at least
// once and at most twice, and only the one in flight twice.

#include "tests/engine/InnFixture.h"
#include "tests/support/RowName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

struct CrashCase {
    const char *name;
    int killAt; // the message, from 1, whose reply the engine never reads
};

class EngineCrashTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<CrashCase> {};

TEST_P(EngineCrashTest, OnlyTheMailInFlightGoesOutTwice)
{
    const int killAt = GetParam().killAt;
    const std::string first = freshGroup("crash-a");
    const std::string second = freshGroup("crash-b");
    innServer().post(article(first, "match a1"));
    innServer().post(article(first + "," + second, "match crossposted"));
    innServer().post(article(first, "match a2"));
    innServer().post(article(first, "nothing here"));
    innServer().post(article(second, "match b1"));
    innServer().post(article(second, "match b2"));
    // The order the mails go out in.
    const std::vector<std::string> subjects = {"match a1", "match crossposted", "match a2", "match b1", "match b2"};

    const AiosmtpdServer killer({}, AiosmtpdFaults{.killAtMessage = killAt, .killPidFile = enginePidFile()});
    ASSERT_NO_FATAL_FAILURE(runEngineToItsKill(killer.port(), {first, second}));

    const EngineResult clean = runEngine({"--once"});
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    std::map<std::string, int> copies;
    for (const auto &mail : killer.messages())
        ++copies[subjectOf(mail)];
    for (size_t i = 0; i < subjects.size(); ++i) {
        const std::string &subject = subjects[i];
        EXPECT_GE(copies[subject], 1) << subject << "\n" << engineLog();
        EXPECT_LE(copies[subject], int(i) + 1 == killAt ? 2 : 1) << subject << "\n" << engineLog();
    }
    EXPECT_EQ(copies.size(), subjects.size());
}

INSTANTIATE_TEST_SUITE_P(Kills, EngineCrashTest,
                         ::testing::Values(CrashCase{"first_mail", 1}, CrashCase{"crosspost", 2},
                                           CrashCase{"last_of_the_first_group", 3},
                                           CrashCase{"after_the_crosspost_group", 4}, CrashCase{"last_mail", 5}),
                         RowName());
