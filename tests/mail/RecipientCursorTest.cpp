// The order of RCPT TO lines after the first recipient.

#include "mail/RecipientCursor.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

namespace {

using List = RecipientCursor::List;

struct CursorCase {
    const char *name;
    StringList listTo;
    StringList listcc;
    StringList listBcc;
    std::vector<List> skipped; // lists whose first line went out as the first recipient
    StringList expected;
};

class RecipientCursorTest : public testing::TestWithParam<CursorCase> {};

TEST_P(RecipientCursorTest, GivesEveryLineOnce)
{
    const CursorCase &row = GetParam();
    RecipientCursor cursor(row.listTo, row.listcc, row.listBcc);
    cursor.reset();
    for (const List list : row.skipped)
        cursor.skipFirstLine(list);
    cursor.start();
    StringList lines;
    while (const std::optional<std::string> line = cursor.next())
        lines.push_back(*line);
    EXPECT_EQ(lines, row.expected);
    EXPECT_FALSE(cursor.next()) << "stays at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecipientCursorTest,
    testing::Values(CursorCase{"lists_in_order", {"a", "b"}, {"c"}, {"d|D"}, {}, {"a", "b", "c", "d|D"}},
                    CursorCase{"first_line_of_to_skipped", {"t", "a"}, {"c"}, {}, {List::ListTo}, {"a", "c"}},
                    CursorCase{"first_line_of_cc_skipped", {}, {"c1", "c2"}, {"b"}, {List::Listcc}, {"c2", "b"}},
                    CursorCase{"empty_lists_passed", {}, {}, {"b"}, {}, {"b"}},
                    CursorCase{"only_the_skipped_line", {"t"}, {}, {}, {List::ListTo}, {}},
                    CursorCase{"nothing_at_all", {}, {}, {}, {}, {}}),
    RowName());

// The lists are read as they are at each step: an owner that shortens one meanwhile does not
// make the cursor read past its end, and a new send starts with nothing skipped.
TEST(RecipientCursorChangeTest, ReadsTheListsAsTheyAreNow)
{
    StringList to = {"a", "b", "c"};
    const StringList cc = {"d"};
    const StringList bcc;
    RecipientCursor cursor(to, cc, bcc);
    cursor.skipFirstLine(List::ListTo);
    cursor.start();
    EXPECT_EQ(cursor.next(), "b");
    to.resize(1);
    EXPECT_EQ(cursor.next(), "d");
    EXPECT_FALSE(cursor.next());

    cursor.reset();
    cursor.start();
    EXPECT_EQ(cursor.next(), "a");
}

} // namespace
