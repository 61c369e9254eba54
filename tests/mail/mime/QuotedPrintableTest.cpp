/*
 * Tests EncodeQuotedPrintable, which encodes one block starting at a given output column and
 * leaves that column where the next block must go on. It also tests needsQuotedPrintable, which
 * decides whether a line of message text has to be encoded. Rows pin the escapes and soft breaks.
 * A random-data test encodes 2048-byte blocks with the column carried between them and has
 * Python's quopri decode the result.
 */
#include "mail/mime/QuotedPrintable.h"

#include "tests/support/Python.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <random>

using namespace std::literals;

namespace {

struct QpCase {
    const char *name;
    std::string input;
    int columnBefore;
    std::string expected;
    int columnAfter;
};

class QuotedPrintableTest : public testing::TestWithParam<QpCase> {};

TEST_P(QuotedPrintableTest, EncodesBlock)
{
    const QpCase &c = GetParam();
    // The column is passed by reference, and the row's columnAfter checks where the encoder left
    // it.
    int column = c.columnBefore;
    EXPECT_EQ(EncodeQuotedPrintable(c.input, column), c.expected);
    EXPECT_EQ(column, c.columnAfter);
}

// Once the column passes 70, a soft break "=\r\n" follows and the column goes back to 0. So 71
// letters end in a break and 70 do not. "=3D" written at column 69 reaches 72 before its break. A
// dot that would begin an output line, at column 0 or just after a soft break, is written as
// "=2E".
INSTANTIATE_TEST_SUITE_P(
    Rows, QuotedPrintableTest,
    testing::Values(QpCase{"printable_as_is", "Hello!~<>", 0, "Hello!~<>", 9}, QpCase{"equals_sign", "=", 0, "=3D", 3},
                    QpCase{"line_break", "\r\n", 0, "=0D=0A", 6}, QpCase{"space_and_tab", " \t", 0, "=20=09", 6},
                    QpCase{"nul_and_eight_bit", "\0\x7f\xe9\xff"s, 0, "=00=7F=E9=FF", 12},
                    QpCase{"soft_break_after_71", std::string(71, 'a'), 0, std::string(71, 'a') + "=\r\n", 0},
                    QpCase{"seventy_stays_on_line", std::string(70, 'a'), 0, std::string(70, 'a'), 70},
                    QpCase{"escape_crosses_70", std::string(69, 'a') + "=b", 0, std::string(69, 'a') + "=3D=\r\nb", 1},
                    QpCase{"column_carried_in", "ab", 70, "a=\r\nb", 1},
                    QpCase{"dot_after_soft_break", std::string(71, 'a') + ".", 0, std::string(71, 'a') + "=\r\n=2E", 3},
                    QpCase{"dot_opening_body", ".x", 0, "=2Ex", 4}, QpCase{"dot_inside_line", "a.b", 0, "a.b", 3},
                    QpCase{"dot_carried_to_column_0", ".", 0, "=2E", 3}),
    RowName());

struct NeedCase {
    const char *name;
    std::string line;
    bool needed;
};

class NeedsQuotedPrintableTest : public testing::TestWithParam<NeedCase> {};

// A line of the message text goes quoted-printable when it could not arrive as it is.
TEST_P(NeedsQuotedPrintableTest, Decides)
{
    EXPECT_EQ(needsQuotedPrintable(GetParam().line), GetParam().needed);
}

// A line needs encoding for DEL or 8-bit bytes, any NUL, a bare CR or LF, or more than 998
// characters. A leading dot counts one extra, because dot stuffing doubles it on the wire. So "."
// plus 997 letters becomes 999, while "." plus 996 fits at 998.
INSTANTIATE_TEST_SUITE_P(
    Rows, NeedsQuotedPrintableTest,
    testing::Values(NeedCase{"plain_line", "Hello, world. =3D stays", false}, NeedCase{"empty_line", "", false},
                    NeedCase{"eight_bit", "caf\xe9", true}, NeedCase{"del", "a\x7f", true},
                    NeedCase{"eight_bit_after_nul", "text\0caf\xe9"s, true}, NeedCase{"nul_alone", "a\0b"s, true},
                    NeedCase{"bare_lf", "x\n.", true}, NeedCase{"bare_cr", "text\r.", true},
                    NeedCase{"line_of_998", std::string(998, 'a'), false},
                    NeedCase{"line_of_999", std::string(999, 'a'), true},
                    NeedCase{"dot_line_of_998_grows_on_the_wire", "." + std::string(997, 'a'), true},
                    NeedCase{"dot_line_of_997", "." + std::string(996, 'a'), false}),
    RowName());

// Random bytes in blocks of 2048, as the message text and attachments go out, decoded by
// Python's quopri: the bytes come back, no line is longer than 76, and no line is a lone ".".
TEST(QuotedPrintableDecodeTest, BlocksDecodeToOriginalBytes)
{
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(7);
    std::string input(5000, '\0');
    for (char &c : input)
        c = char(random() % 256);
    // The tail puts dots next to line ends and after a run of 71 letters.
    input += "\r\n.\r\n" + std::string(71, 'x') + ".";

    int column = 0;
    std::string encoded;
    // 5077 bytes give three blocks, starting at 0, 2048 and 4096, with the column carried across
    // their seams.
    for (std::size_t at = 0; at < input.size(); at += 2048)
        encoded += EncodeQuotedPrintable(std::string_view(input).substr(at, 2048), column);

    // The output is walked one CRLF-ended line at a time, and the last line may have no CRLF.
    std::size_t lineStart = 0;
    while (lineStart < encoded.size()) {
        std::size_t end = encoded.find("\r\n", lineStart);
        if (end == std::string::npos)
            end = encoded.size();
        EXPECT_LE(end - lineStart, 76u);
        // A line of a single dot would end the message data on an SMTP connection.
        EXPECT_NE(encoded.substr(lineStart, end - lineStart), ".");
        lineStart = end + 2;
    }
    // quopri drops each "=\r\n" soft break and turns each "=XX" back into its byte.
    const std::string decoded = runPython(
        "import sys, quopri; sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))", encoded);
    EXPECT_EQ(decoded, input);
}

} // namespace
