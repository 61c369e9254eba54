// What the engine takes from config.txt: bounds on the interval, terms and the mail address.

#include "engine/Settings.h"
#include "tests/engine/EngineRun.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One interval row: the amount and unit as written to the settings, the seconds readSettings must
// yield, and a text that the single adjustment message must contain.
struct IntervalCase {
    const char *name;
    std::string amount;
    std::string unit;
    double seconds;
    std::string adjustment; // "" for none
};

class IntervalTest : public ::testing::TestWithParam<IntervalCase> {
protected:
    TempDir directory;
};

TEST_P(IntervalTest, StaysBetweenAMinuteAndAYear)
{
    const IntervalCase &row = GetParam();
    EngineConfig config;
    config.nntp = "news.example";
    config.amount = row.amount;
    config.unit = row.unit;
    config.write();
    const Settings settings = readSettings();
    EXPECT_EQ(settings.intervalSeconds, row.seconds);
    if (row.adjustment.empty()) {
        // With ElementsAre around HasSubstr, a row with an adjustment demands exactly one message,
        // not merely one among several.
        EXPECT_THAT(settings.adjustments, IsEmpty());
    } else {
        EXPECT_THAT(settings.adjustments, ElementsAre(HasSubstr(row.adjustment)));
    }
}

// Amount 0 yields 0 seconds with no message; 5 Minutes is 300; 0.0001 Minutes is raised to 60 with
// a message; 1e300 Weeks and 104 Weeks are both lowered to Settings::longestIntervalSeconds with a
// message. 366 Days passes unchanged as 31622400 seconds, so the upper bound lies at or above 366
// days.
INSTANTIATE_TEST_SUITE_P(
    Values, IntervalTest,
    ::testing::Values(IntervalCase{"one_pass", "0", "Minutes", 0, ""}, IntervalCase{"minutes", "5", "Minutes", 300, ""},
                      IntervalCase{"a_fraction_of_a_minute", "0.0001", "Minutes", 60,
                                   "#TIJD \"0.0001\" Minutes is shorter than a minute: a pass every minute"},
                      IntervalCase{"beyond_a_double_of_milliseconds", "1e300", "Weeks",
                                   Settings::longestIntervalSeconds, "#TIJD \"1e300\" Weeks is longer than a year"},
                      IntervalCase{"two_years", "104", "Weeks", Settings::longestIntervalSeconds,
                                   "is longer than a year"},
                      IntervalCase{"a_year", "366", "Days", 366 * 86400.0, ""}),
    RowName());

TEST(SettingsTermsTest, TermsOfBlanksAloneAreLeftOut)
{
    TempDir directory;
    EngineConfig config;
    config.nntp = "news.example";
    config.generalTerms = {"  ", "job", "\t"};
    // The group term " " is dropped but " c " keeps its blanks: only terms made of blanks alone
    // are left out, and no term is trimmed.
    config.groups = {{"alt.a", {" ", " c "}}};
    config.write();
    const Settings settings = readSettings();
    EXPECT_THAT(settings.generalTerms, ElementsAre("job"));
    ASSERT_EQ(settings.groups.size(), 1u);
    EXPECT_THAT(settings.groups[0].terms, ElementsAre(" c "));
}

TEST(SettingsAddressTest, EmptyMailAddressIsRefusedAtLoad)
{
    TempDir directory;
    EngineConfig config;
    config.nntp = "news.example";
    config.email = " ";
    config.write();
    // readSettings must throw SettingsError; returning normally fails the test, and any other
    // exception escapes the catch and fails it too.
    try {
        readSettings();
        FAIL() << "an empty #EMAIL was taken";
    } catch (const SettingsError &error) {
        EXPECT_THAT(error.what(), HasSubstr("#EMAIL \" \" names no mail address"));
    }
}
