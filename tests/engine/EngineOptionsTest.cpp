// The command line: --check and the file it takes, --send-test-mail only beside it, and what
// is refused, said as vorpa-sendmail says it.

#include "engine/EngineOptions.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

// One command line for parseCommandLine and what it must come to: its exit status and, when the
// line is taken, the check file it names and whether a test mail goes out.
struct CheckOptionsCase {
    const char *name;
    QStringList arguments;
    // 0 when the line is taken; every refused row below expects 2.
    int exitStatus;
    // Left empty by rows without --check.
    QString checkFile;
    bool sendTestMail = false;
    QString refusal = {}; // the line printed for a refused command line
};

class CheckOptionsTest : public ::testing::TestWithParam<CheckOptionsCase> {};

TEST_P(CheckOptionsTest, AreReadOrRefused)
{
    const CheckOptionsCase &row = GetParam();
    // The program's name goes first, where argv[0] would be, so each row lists only the options.
    const ParsedCommandLine parsed = parseCommandLine(QStringList{"vorpa-filter"} + row.arguments);
    EXPECT_EQ(parsed.exitStatus, row.exitStatus) << parsed.output.toStdString();
    // Options come back exactly when the status is 0, so a refused line carries none.
    ASSERT_EQ(parsed.options.has_value(), row.exitStatus == 0);
    // A row without refusal words leaves the output unchecked.
    if (!row.refusal.isEmpty()) {
        EXPECT_EQ(parsed.output, row.refusal);
    }
    if (parsed.options) {
        EXPECT_EQ(parsed.options->checkFile, row.checkFile);
        EXPECT_EQ(parsed.options->sendTestMail, row.sendTestMail);
    }
}

// Order does not matter: --send-test-mail may come before --check, and --timeout 5 beside them is
// still taken.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CheckOptionsTest,
    ::testing::Values(
        CheckOptionsCase{"check_file", {"--check", "settings.txt"}, 0, "settings.txt"},
        CheckOptionsCase{
            "check_with_test_mail", {"--send-test-mail", "--check", "s.txt", "--timeout", "5"}, 0, "s.txt", true},
        CheckOptionsCase{"check_without_file", {"--check"}, 2, {}, false, "vorpa-filter: --check wants a FILE\n"},
        CheckOptionsCase{"test_mail_without_check",
                         {"--once", "--send-test-mail"},
                         2,
                         {},
                         false,
                         "vorpa-filter: --send-test-mail goes with --check FILE\n"},
        CheckOptionsCase{
            "unknown_option", {"--frmo"}, 2, {}, false, "vorpa-filter: unknown option \"--frmo\" (see --help)\n"},
        CheckOptionsCase{"timeout_not_a_number",
                         {"--timeout", "soon"},
                         2,
                         {},
                         false,
                         "vorpa-filter: --timeout wants a number of seconds\n"},
        CheckOptionsCase{"no_check", {"--once"}, 0, {}}),
    RowName());
