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

void PrintTo(const StuffCase &row, std::ostream *out)
{
    *out << row.name;
}

class DotStufferTest : public testing::TestWithParam<StuffCase> {};

TEST_P(DotStufferTest, DoublesDotsThatBeginLines)
{
    DotStuffer stuffer;
    std::string wire;
    for (const std::string &piece : GetParam().pieces)
        stuffer.append(wire, piece);
    EXPECT_EQ(wire, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, DotStufferTest,
                         testing::Values(StuffCase{"first_line", {".hidden\r\n"}, "..hidden\r\n"},
                                         StuffCase{"lone_dot_line", {"a\r\n.\r\nb\r\n"}, "a\r\n..\r\nb\r\n"},
                                         StuffCase{"dot_inside_line", {"a.b\r\n"}, "a.b\r\n"},
                                         StuffCase{"line_end_split_over_pieces", {"a\r", "\n", ".b"}, "a\r\n..b"},
                                         StuffCase{"dot_at_piece_start_mid_line", {"a", ".b"}, "a.b"},
                                         StuffCase{"bare_lf_is_no_line_end", {"a\n.b"}, "a\n.b"},
                                         StuffCase{"two_dots", {"..\r\n"}, "...\r\n"}),
                         RowName());

} // namespace
