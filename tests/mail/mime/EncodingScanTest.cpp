#include "mail/mime/EncodingScan.h"

#include "tests/support/RowName.h"

#include <gtest/gtest.h>

using namespace std::literals;

namespace {

struct ScanCase {
    const char *name;
    std::string content;
    AttachmentEncoding expected;
    std::size_t decidedAfter; // bytes after which the rest cannot change the answer; 0: only the end
};

class EncodingScanTest : public testing::TestWithParam<ScanCase> {};

// Fed one byte at a time, the scan says it is done exactly when the rest of the file can no
// longer change the answer, and its answer is then the one the whole file gives.
TEST_P(EncodingScanTest, DecidesAsSoonAsTheAnswerIsKnown)
{
    const ScanCase &row = GetParam();
    EncodingScan scan(row.content.size());
    std::size_t decidedAfter = 0;
    for (std::size_t i = 0; i < row.content.size() && decidedAfter == 0; ++i) {
        if (scan.add(std::string_view(row.content).substr(i, 1)))
            decidedAfter = i + 1;
    }
    EXPECT_EQ(decidedAfter, row.decidedAfter);
    EXPECT_EQ(scan.result(), row.expected);

    EncodingScan whole(row.content.size());
    whole.add(row.content);
    EXPECT_EQ(whole.result(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EncodingScanTest,
    testing::Values(ScanCase{"plain_text_needs_the_whole_file", "one\r\ntwo", AttachmentEncoding::PlainText, 0},
                    ScanCase{"plain_text_ruled_out_by_its_last_byte", "one\r\ntwo\r", AttachmentEncoding::Base64, 0},
                    ScanCase{"empty_file", "", AttachmentEncoding::QuotedPrintable, 0},
                    // 2 escapes in 11 bytes is more than one in six: known at the second byte.
                    ScanCase{"escapes_win_early", "\x80\x80" + std::string(9, 'a'), AttachmentEncoding::Base64, 2},
                    // 1 escape in 6 bytes: quoted-printable, but only the last byte settles it.
                    ScanCase{"one_escape_in_six", "\x80" + std::string(5, 'a'), AttachmentEncoding::QuotedPrintable, 6},
                    // A line of 1000 letters is too long for plain text; the 200 NUL bytes after it are at
                    // most one byte in six, so once the letters are read the answer is quoted-printable.
                    ScanCase{"escapes_cannot_win", std::string(1000, 'a') + std::string(200, '\0'),
                             AttachmentEncoding::QuotedPrintable, 1000},
                    ScanCase{"binary_known_after_a_sixth", std::string(600, '\xff'), AttachmentEncoding::Base64, 101},
                    ScanCase{"boundary_like_line_rules_out_plain", "ab\r\n--cd" + std::string(20, 'x'),
                             AttachmentEncoding::QuotedPrintable, 26}),
    RowName());

// Bytes beyond the size given are not part of the file.
TEST(EncodingScanSizeTest, LooksNoFurtherThanTheSize)
{
    EncodingScan scan(3);
    scan.add("abc\xff\xff\xff\xff");
    EXPECT_EQ(scan.result(), AttachmentEncoding::PlainText);
}

} // namespace
