/*
 * Checks which transfer encoding ChooseAttachmentEncoding picks for a file from its bytes alone.
 * Each row's content is written to a file named "file", and the result is compared with the row's
 * expected encoding. A second suite feeds it paths that are not regular files, and a last test
 * feeds it a path that cannot exist; both must give Base64.
 */
#include "mail/ChooseAttachmentEncoding.h"

#include "tests/support/NonRegularFiles.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::literals;

namespace {

struct ChoiceCase {
    const char *name;
    std::string content;
    AttachmentEncoding expected;
};

class ChooseAttachmentEncodingTest : public testing::TestWithParam<ChoiceCase> {};

TEST_P(ChooseAttachmentEncodingTest, PicksAnEncodingThatCarriesTheFile)
{
    TempDir dir;
    TempDir::writeFile("file", GetParam().content);
    EXPECT_EQ(ChooseAttachmentEncoding("file"), GetParam().expected);
}

// Joined by dashes rather than blanks, so these rows differ from spaced_text_lf only in their line
// ends and the byte put between the halves.
const std::string words = "The-quick-brown-fox-jumps-over-the-lazy-dog";

// The 253 and 254 rows pin the longest line that still goes as PlainText. A final CR LF, LF or
// lone CR line ends, a line starting "--", Ctrl-Z, NUL, an 8-bit byte and an empty file each give
// QuotedPrintable. A line starting with a single dash stays plain.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChooseAttachmentEncodingTest,
    testing::Values(
        ChoiceCase{"crlf_lines_without_final_break", "one\r\ntwo\r\n\r\n.three", AttachmentEncoding::PlainText},
        ChoiceCase{"line_of_253", std::string(253, 'x') + "\r\nend", AttachmentEncoding::PlainText},
        ChoiceCase{"line_of_254", std::string(254, 'x') + "\r\nend", AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"final_crlf_would_be_lost", words + "\r\n" + words + "\r\n", AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"lf_line_ends", words + "\n" + words, AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"lone_cr", words + "\r" + words, AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"ctrl_z_ends_text", words + "\x1a" + words, AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"nul_byte", words + "\0"s + words, AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"boundary_like_line", words + "\r\n--" + words, AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"single_dash_line", "a\r\n-x\r\nb", AttachmentEncoding::PlainText},
        ChoiceCase{"empty_file", "", AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"few_eight_bit_bytes", words + "\xe9", AttachmentEncoding::QuotedPrintable},
        ChoiceCase{"spaced_text_lf", "a b c d e f\ng h i j", AttachmentEncoding::Base64},
        ChoiceCase{"binary", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, AttachmentEncoding::Base64}),
    RowName());

// Each parameter's make() creates its special file and returns its path, called inside the test
// once the temporary directory exists.
class ChooseAttachmentEncodingUnreadableTest : public testing::TestWithParam<NonRegularFile> {};

// What cannot be carried as a file of known size is not read at all (a FIFO without a writer
// must not hold the choice, /dev/zero has no end): base64, whose writer then reports it.
TEST_P(ChooseAttachmentEncodingUnreadableTest, GivesBase64WithoutReading)
{
    TempDir dir;
    EXPECT_EQ(ChooseAttachmentEncoding(GetParam().make()), AttachmentEncoding::Base64);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChooseAttachmentEncodingUnreadableTest, testing::ValuesIn(nonRegularFiles()), RowName());

TEST(ChooseAttachmentEncodingMissingTest, UnreadableFileGivesBase64)
{
    // A path that cannot be opened falls back to the same Base64 as a special file, leaving the
    // failure to the writer.
    EXPECT_EQ(ChooseAttachmentEncoding("/nonexistent/file"), AttachmentEncoding::Base64);
}

} // namespace
