// vorpa.newsrc as news readers write it, and saving it whole or not at all.

#include "engine/Marks.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

// Each row pairs a newsrc text with what load() must read for alt.a and the whole file expected
// once alt.a's mark is set to 50 and saved.
struct NewsrcCase {
    const char *name;
    std::string file;
    // The end of alt.a's last range, as "1-10,12,15-20" gives 20; nullopt when the line lists no
    // numbers, cannot be read, or alt.a is absent.
    std::optional<long long> mark; // of alt.a
    bool unreadable = false; // alt.a's line cannot be read
    std::string saved; // the file after alt.a's mark moved to 50
    // Numbered from 1, as the garbled second line of its row gives {2}.
    std::vector<int> unreadableLines; // their numbers
};

class NewsrcTest : public ::testing::TestWithParam<NewsrcCase> {
protected:
    TempDir directory;
};

// Only alt.a's first line is rewritten as "alt.a: 1-50", keeping a "!" in place of the colon.
// Every other line keeps its bytes, CRLF included, and an unreadable alt.a line is left as it
// stands.
TEST_P(NewsrcTest, ReadsTheMarkAndWritesOnlyItsLine)
{
    const NewsrcCase &row = GetParam();
    TempDir::writeFile("vorpa.newsrc", row.file);
    Marks marks;
    ASSERT_TRUE(marks.load());
    EXPECT_EQ(marks.mark("alt.a"), row.mark);
    EXPECT_EQ(marks.isUnreadable("alt.a"), row.unreadable);
    std::vector<int> numbers;
    for (const Marks::UnreadableLine &line : marks.unreadableLines())
        numbers.push_back(line.number);
    EXPECT_EQ(numbers, row.unreadableLines);
    marks.setMark("alt.a", 50);
    QString failure;
    // On failure, the reason save() gives is printed with the assertion.
    ASSERT_TRUE(marks.save(&failure)) << failure.toStdString();
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), row.saved);
}

// A CRLF on alt.a's line becomes LF once that line is rewritten. A missing alt.a is appended at
// the end. A number that overflows 63 bits makes the line unreadable rather than wrapping.
INSTANTIATE_TEST_SUITE_P(
    Lines, NewsrcTest,
    ::testing::Values(
        NewsrcCase{"reader_form", "alt.a: 1-10,12,15-20\n", 20, false, "alt.a: 1-50\n", {}},
        NewsrcCase{"padded_name_and_ranges", "  alt.a :  1-10 \n", 10, false, "alt.a: 1-50\n", {}},
        NewsrcCase{"unsubscribed_keeps_its_bang", "alt.a! 1-10\n", 10, false, "alt.a! 1-50\n", {}},
        NewsrcCase{"colon_alone_is_no_mark", "alt.a:\n", std::nullopt, false, "alt.a: 1-50\n", {}},
        NewsrcCase{"garbled_range_is_kept",
                   "other: 1-3\nalt.a: 1-1x0\n",
                   std::nullopt,
                   true,
                   "other: 1-3\nalt.a: 1-1x0\n",
                   {2}},
        NewsrcCase{"line_without_a_group_is_kept",
                   "just words here\nalt.a: 1-4\n",
                   4,
                   false,
                   "just words here\nalt.a: 1-50\n",
                   {1}},
        NewsrcCase{
            "second_line_for_a_group", "alt.a: 1-10\nalt.a: 1-99\n", 10, false, "alt.a: 1-50\nalt.a: 1-99\n", {}},
        NewsrcCase{"other_readers_lines_byte_for_byte",
                   "comp.x: 1-5,7\r\n\nalt.a: 1-3\r\nalt.b! 4\n",
                   3,
                   false,
                   "comp.x: 1-5,7\r\n\nalt.a: 1-50\nalt.b! 4\n",
                   {}},
        NewsrcCase{"new_group_at_the_end", "comp.x: 1-5\n", std::nullopt, false, "comp.x: 1-5\nalt.a: 1-50\n", {}},
        NewsrcCase{"number_past_63_bits",
                   "alt.a: 1-99999999999999999999\n",
                   std::nullopt,
                   true,
                   "alt.a: 1-99999999999999999999\n",
                   {1}}),
    RowName());

// A full disk: the write fails, the old file stays whole, and save() says so.
TEST(MarksSaveTest, FullDiskKeepsTheOldFile)
{
    TempDir directory;
    const std::string old = "alt.a: 1-3\nother.reader.group: 1-77\n";
    TempDir::writeFile("vorpa.newsrc", old);
    Marks marks;
    ASSERT_TRUE(marks.load());
    // Fifty new lines push the new file well past the 200-byte limit, so the write fails partway
    // through.
    for (int i = 0; i < 50; ++i)
        marks.setMark("alt.group.number." + std::to_string(i), 1000 + i);
    QString failure;
    {
        // The limit holds only inside this block, so the file is read back without it.
        const FileSizeLimit disk(200);
        EXPECT_FALSE(marks.save(&failure));
    }
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), old);
    EXPECT_NE(failure.indexOf(QStringLiteral("cannot write vorpa.newsrc")), -1) << failure.toStdString();
    // Counts every entry in the directory: vorpa.newsrc alone must be left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1)
        << "the new file is removed";
}

TEST(MarksSaveTest, KeepsThePermissionsOfTheOldFile)
{
    TempDir directory;
    TempDir::writeFile("vorpa.newsrc", "alt.a: 1-3\n");
    // The file gets mode rw-r-----; after save() replaces it, the new file must have the same
    // mode.
    std::filesystem::permissions("vorpa.newsrc", std::filesystem::perms(0640));
    Marks marks;
    ASSERT_TRUE(marks.load());
    marks.setMark("alt.a", 4);
    ASSERT_TRUE(marks.save());
    EXPECT_EQ(std::filesystem::status("vorpa.newsrc").permissions(), std::filesystem::perms(0640));
}
