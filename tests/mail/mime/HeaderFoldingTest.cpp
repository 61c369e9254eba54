#include "mail/mime/HeaderFolding.h"

#include "tests/support/RowName.h"
#include "tests/support/Words.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FoldCase {
    const char *name;
    std::string line;
    std::vector<std::string> expected;
};

class FoldHeaderLineTest : public testing::TestWithParam<FoldCase> {};

// Folding only inserts line ends before blanks: the lines joined again are the line.
TEST_P(FoldHeaderLineTest, Folds)
{
    const std::vector<std::string> lines = foldHeaderLine(GetParam().line);
    EXPECT_EQ(lines, GetParam().expected);
    std::string joined;
    for (const std::string &line : lines)
        joined += line;
    EXPECT_EQ(joined, GetParam().line);
}

const std::string word = "=?ISO-8859-1?Q?" + std::string(58, 'e') + "?=";

INSTANTIATE_TEST_SUITE_P(
    Rows, FoldHeaderLineTest,
    testing::Values(FoldCase{"short_line_unchanged", "Subject: Hi  ", {"Subject: Hi  "}},
                    FoldCase{"line_of_253_unchanged", "X: " + std::string(250, 'a'), {"X: " + std::string(250, 'a')}},
                    // 50 words of 9 characters and their blanks: 25 fit on a line of 253.
                    FoldCase{"plain_line_at_253",
                             "X: " + words("abcdefghi", 50),
                             {"X: " + words("abcdefghi", 24) + " abcdefghi", " " + words("abcdefghi", 25)}},
                    // RFC 2047 2: a line that holds encoded words is at most 76 long.
                    FoldCase{"encoded_words_at_76",
                             "Subject: =?ISO-8859-1?Q?" + std::string(50, 'e') + "?= " + word + " " + word + "  ",
                             {"Subject: =?ISO-8859-1?Q?" + std::string(50, 'e') + "?=", " " + word, " " + word + "  "}},
                    FoldCase{"encoded_line_of_76_unchanged",
                             "To: =?ISO-8859-1?Q?" + std::string(51, 'e') + "?= <a>",
                             {"To: =?ISO-8859-1?Q?" + std::string(51, 'e') + "?= <a>"}},
                    // The blanks after the value have no text after them: no line of blanks alone.
                    FoldCase{"trailing_blanks_stay",
                             "X: " + std::string(251, 'a') + "   ",
                             {"X:", " " + std::string(251, 'a') + "   "}},
                    FoldCase{"two_blanks_after_colon",
                             "From:  <" + std::string(250, 'a') + ">",
                             {"From: ", " <" + std::string(250, 'a') + ">"}},
                    // A run longer than a line cannot be broken; the lines around it still are.
                    FoldCase{"unbreakable_run_alone",
                             "X: a " + std::string(300, 'r') + " b",
                             {"X: a", " " + std::string(300, 'r'), " b"}},
                    FoldCase{"unbreakable_line", "X:" + std::string(300, 'r'), {"X:" + std::string(300, 'r')}}),
    RowName());

TEST(HasUnfoldableWordTest, CountsRunsBetweenBlanks)
{
    EXPECT_FALSE(hasUnfoldableWord(""));
    EXPECT_FALSE(hasUnfoldableWord(std::string(250, 'a') + " " + std::string(250, 'b')));
    EXPECT_TRUE(hasUnfoldableWord("a " + std::string(251, 'b') + " c"));
    EXPECT_FALSE(hasUnfoldableWord(std::string(200, 'a') + "\t" + std::string(200, 'b')));
}

} // namespace
