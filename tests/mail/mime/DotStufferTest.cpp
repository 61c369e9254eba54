/*
 * Feeds pieces to one DotStuffer that appends them to a single wire string, then checks the
 * result. Each CR, LF or CR LF becomes CR LF, and a dot that begins a line is doubled. The rows
 * also show that the stuffer keeps its place across pieces. A CR ending one piece and an LF
 * opening the next count as one line end. A piece's first byte counts as a line start only if a
 * line end came before it.
 */
#include "mail/mime/DotStuffer.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct StuffCase {
    const char *name;
    std::vector<std::string> pieces;
    std::string expected;
};

class DotStufferTest : public testing::TestWithParam<StuffCase> {};

TEST_P(DotStufferTest, EndsLinesWithCrLfAndDoublesDotsThatBeginThem)
{
    // One stuffer serves all pieces of a row, because whether the next byte starts a line carries
    // from one append to the next.
    DotStuffer stuffer;
    std::string wire;
    for (const std::string &piece : GetParam().pieces)
        stuffer.append(wire, piece);
    EXPECT_EQ(wire, GetParam().expected);
}

// In empty_piece_keeps_state, the empty piece between "a\r" and "\n." does not settle the pending
// CR, so the pair still gives one CR LF and the dot after it is doubled. The last lone CR is
// written as CR LF. In bare_cr_ends_piece, the CR counts as a line end once the next piece does
// not open with LF.
INSTANTIATE_TEST_SUITE_P(Rows, DotStufferTest,
                         testing::Values(StuffCase{"first_line", {".hidden\r\n"}, "..hidden\r\n"},
                                         StuffCase{"lone_dot_line", {"a\r\n.\r\nb\r\n"}, "a\r\n..\r\nb\r\n"},
                                         StuffCase{"dot_inside_line", {"a.b\r\n"}, "a.b\r\n"},
                                         StuffCase{"line_end_split_over_pieces", {"a\r", "\n", ".b"}, "a\r\n..b"},
                                         StuffCase{"dot_at_piece_start_mid_line", {"a", ".b"}, "a.b"},
                                         StuffCase{"two_dots", {"..\r\n"}, "...\r\n"},
                                         // Lenient servers end the data at a bare line end.
                                         StuffCase{"bare_lf_before_dot", {"x\n.\r\n"}, "x\r\n..\r\n"},
                                         StuffCase{"bare_cr_before_dot", {"text\r.\r\n"}, "text\r\n..\r\n"},
                                         StuffCase{"bare_lf_at_start", {"\n.x"}, "\r\n..x"},
                                         StuffCase{"cr_then_cr_lf", {"a\r\r\nb"}, "a\r\n\r\nb"},
                                         StuffCase{"lf_then_cr", {"a\n\rb"}, "a\r\n\r\nb"},
                                         StuffCase{"lf_lines", {"a\nb\n\n.c\n"}, "a\r\nb\r\n\r\n..c\r\n"},
                                         StuffCase{"bare_cr_ends_piece", {"a\r", ".b"}, "a\r\n..b"},
                                         StuffCase{"cr_lf_split_then_lf", {"a\r", "\n\n"}, "a\r\n\r\n"},
                                         StuffCase{"empty_piece_keeps_state", {"a\r", "", "\n.", "\r"}, "a\r\n..\r\n"}),
                         RowName());

} // namespace
