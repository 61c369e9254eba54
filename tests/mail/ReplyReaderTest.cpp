// What the server sends, cut into reply lines however the reads fall, and each line judged.

#include "mail/ReplyReader.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::literals;

namespace {

// A row lists the reads in order and what the reader must hold after the last one: the lines
// taken, the unfinished rest, whether that rest grew past the limit, the first fault and the
// faulty line's bytes before the faulty byte. Rows without a fault leave out the last three, so
// their defaults state no fault.
struct ReadCase {
    const char *name;
    std::vector<std::string> reads;
    std::vector<std::string> lines; // every complete line, in order
    std::string pending;
    bool overlong = false;
    ReplyFault fault = ReplyFault::None;
    std::string beforeFault = {}; // the faulty line up to the faulty byte
};

class ReplyReaderTest : public testing::TestWithParam<ReadCase> {};

// Lines are taken after every read, as the mail component does.
TEST_P(ReplyReaderTest, CutsLinesAtCrLf)
{
    const ReadCase &row = GetParam();
    ReplyReader reader;
    std::vector<std::string> lines;
    for (const std::string &read : row.reads) {
        reader.add(read);
        while (const std::optional<ReplyLine> line = reader.next())
            lines.push_back(line->text);
    }
    // Only the state after the last read is compared. In cr_and_lf_in_different_reads, the CR that
    // ends the first read stays pending until the LF arrives, and only then does "220 a" come out.
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(reader.pending(), row.pending);
    EXPECT_EQ(reader.overlong(), row.overlong);
    EXPECT_EQ(reader.fault(), row.fault);
    // Rows without a fault expect an empty beforeFault, so a reader that fills it with no fault
    // fails here.
    EXPECT_EQ(reader.beforeFault(), row.beforeFault);
}

// An unfinished line of exactly maxPending bytes is not overlong, and one byte more makes it so.
// The limit is judged on the rest left after complete lines are cut, which is why
// long_line_ended_in_the_same_read is not overlong although its line is longer than this.
const std::string longest(ReplyReader::maxPending, 'x');

// Once a fault shows, everything from the faulty line onward stays pending, and later complete
// lines stay there too. In nul_stops_the_lines "250 a" comes out, the NUL at index 2 of "25\0x"
// sets beforeFault to "25", and "250 b" is never cut. In first_fault_counts the LF at index 1
// comes before the NUL at index 3, so the fault is BareLineFeed with beforeFault "a".
INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyReaderTest,
    testing::Values(
        ReadCase{"nothing_read", {}, {}, ""}, ReadCase{"one_line", {"220 ready\r\n"}, {"220 ready"}, ""},
        ReadCase{"two_lines_in_one_read", {"250-first\r\n250 last\r\n"}, {"250-first", "250 last"}, ""},
        ReadCase{"line_over_three_reads", {"22", "0 re", "ady\r\n"}, {"220 ready"}, ""},
        ReadCase{"cr_and_lf_in_different_reads", {"220 a\r", "\n250 b\r\n"}, {"220 a", "250 b"}, ""},
        ReadCase{"rest_waits_for_its_line_end", {"220 a\r\n25"}, {"220 a"}, "25"},
        ReadCase{"lone_cr_stays_in_the_line", {"a\rc\r\n"}, {"a\rc"}, ""},
        ReadCase{"cr_before_crlf_stays", {"a\r\r\n"}, {"a\r"}, ""}, ReadCase{"empty_lines", {"\r\n\r\n"}, {"", ""}, ""},
        ReadCase{"nul_stops_the_lines",
                 {"250 a\r\n25\0x\r\n250 b\r\n"s},
                 {"250 a"},
                 "25\0x\r\n250 b\r\n"s,
                 false,
                 ReplyFault::NulByte,
                 "25"},
        ReadCase{"nul_without_a_line_end", {"22", "0 \0"s}, {}, "220 \0"s, false, ReplyFault::NulByte, "220 "},
        ReadCase{"lone_lf_stops_the_lines",
                 {"220-a\r\n220 b\n250 c\r\n"},
                 {"220-a"},
                 "220 b\n250 c\r\n",
                 false,
                 ReplyFault::BareLineFeed,
                 "220 b"},
        ReadCase{"lone_lf_at_the_start_of_a_read",
                 {"220 a\r\n", "\n"},
                 {"220 a"},
                 "\n",
                 false,
                 ReplyFault::BareLineFeed,
                 ""},
        ReadCase{"first_fault_counts", {"a\nb\0"s}, {}, "a\nb\0"s, false, ReplyFault::BareLineFeed, "a"},
        ReadCase{"unfinished_line_at_the_limit", {longest.substr(0, 2048), longest.substr(2048)}, {}, longest},
        ReadCase{"unfinished_line_past_the_limit", {longest, "x"}, {}, longest + "x", true},
        ReadCase{"limit_judged_after_the_lines", {"220 a\r\n" + longest + "x"}, {"220 a"}, longest + "x", true},
        ReadCase{"long_line_ended_in_the_same_read", {longest + "xx\r\n"}, {longest + "xx"}, ""}),
    RowName());

// Lines that came with the one being handled wait their turn, ahead of later reads; a new
// connection forgets them.
// A fault waits for the lines before it to be taken; a new connection forgets it.
TEST(ReplyReaderOrderTest, FaultComesAfterTheLinesBeforeIt)
{
    ReplyReader reader;
    reader.add("250 a\r\n250 b\n");
    // The bare LF in "250 b\n" is already in the buffer, yet no fault is reported until the line
    // before it has been taken.
    EXPECT_EQ(reader.fault(), ReplyFault::None);
    EXPECT_EQ(reader.next()->text, "250 a");
    EXPECT_EQ(reader.fault(), ReplyFault::BareLineFeed);
    // After a fault, later reads yield no lines, even a well-formed "250 c".
    reader.add("250 c\r\n");
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.beforeFault(), "250 b");

    // clear drops the fault as well as the buffered bytes, so a new connection starts clean.
    reader.clear();
    reader.add("220 new\r\n");
    EXPECT_EQ(reader.fault(), ReplyFault::None);
    EXPECT_EQ(reader.next()->text, "220 new");
}

TEST(ReplyReaderOrderTest, UntakenLinesKeepTheirPlace)
{
    ReplyReader reader;
    // "25" is left as the unfinished rest and waits for the next read to complete it.
    reader.add("250 a\r\n250 b\r\n25");
    EXPECT_EQ(reader.next()->text, "250 a");
    // This read completes "250 c", but the untaken "250 b" must still come out before it.
    reader.add("0 c\r\n");
    EXPECT_EQ(reader.next()->text, "250 b");
    EXPECT_EQ(reader.next()->text, "250 c");
    EXPECT_FALSE(reader.next());

    // Both a complete untaken line and an unfinished one are buffered here. clear must discard
    // both, or "250 d" would come out ahead of "220 new".
    reader.add("250 d\r\n250 e");
    reader.clear();
    reader.add("220 new\r\n");
    EXPECT_EQ(reader.next()->text, "220 new");
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.pending(), "");
}

// Going by the rows, a line is negative when it starts with '4', '5' or '-', even alone ("5",
// "-"). It is a positive completion only when three digits starting with '2' are followed by the
// end, a space or a dash ("250", "250-"), and it is continued only when a three-digit code is
// followed by a dash. So "22", "2500 ok" and "25-0" are neither.
struct JudgeCase {
    const char *name;
    std::string line;
    bool negative;
    bool continued;
    bool positiveCompletion;
};

class ReplyLineTest : public testing::TestWithParam<JudgeCase> {};

TEST_P(ReplyLineTest, JudgesByWhatTheLineHas)
{
    // The judgement is made once when the line is built, and the text is kept unchanged alongside
    // it.
    const ReplyLine line(GetParam().line);
    EXPECT_EQ(line.text, GetParam().line);
    EXPECT_EQ(line.negative, GetParam().negative);
    EXPECT_EQ(line.continued, GetParam().continued);
    EXPECT_EQ(line.positiveCompletion, GetParam().positiveCompletion);
}

// Columns: name, line, negative, continued, positive completion.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Rows, ReplyLineTest,
                         testing::Values(JudgeCase{"positive_final",              "250 ok",           false, false, true},
                                         JudgeCase{"positive_continued",          "250-more",         false, true,  true},
                                         JudgeCase{"intermediate",                "354 go ahead",     false, false, false},
                                         JudgeCase{"transient_failure",           "421 busy",         true,  false, false},
                                         JudgeCase{"permanent_failure_continued", "550-no such user", true,  true,  false},
                                         JudgeCase{"leading_dash",                "-ERR",             true,  false, false},
                                         JudgeCase{"code_alone",                  "250",              false, false, true},
                                         JudgeCase{"code_and_dash_alone",         "250-",             false, true,  true},
                                         JudgeCase{"one_digit_negative",          "5",                true,  false, false},
                                         JudgeCase{"one_digit_positive",          "2",                false, false, false},
                                         JudgeCase{"two_digits_positive",         "22",               false, false, false},
                                         JudgeCase{"four_digits",                 "2500 ok",          false, false, false},
                                         JudgeCase{"letters_in_the_code",         "2ok done",         false, false, false},
                                         JudgeCase{"no_code",                     "hello there",      false, false, false},
                                         JudgeCase{"http_status",                 "HTTP/1.1 200 OK",  false, false, false},
                                         JudgeCase{"lone_dash",                   "-",                true,  false, false},
                                         JudgeCase{"blank",                       " ",                false, false, false},
                                         JudgeCase{"empty",                       "",                 false, false, false},
                                         JudgeCase{"dash_in_third_place",         "25-0",             false, false, false}),
                         RowName());
// clang-format on

} // namespace
