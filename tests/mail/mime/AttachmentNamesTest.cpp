/*
 * Checks, row by row, that fileNamePart keeps what follows the last backslash, slash or drive
 * colon and cuts it to 255 characters, and that uuencodeName replaces the text after the last dot
 * with "uue" or appends ".uue" when there is no dot.
 */
#include "mail/mime/AttachmentNames.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char *name;
    std::string path;
    std::string fileName;
};

class FileNamePartTest : public testing::TestWithParam<NameCase> {};

TEST_P(FileNamePartTest, TakesTheLastComponent)
{
    EXPECT_EQ(fileNamePart(GetParam().path), GetParam().fileName);
}

// A path ending in a separator gives an empty name. A 300-character name comes back as its first
// 255 characters.
INSTANTIATE_TEST_SUITE_P(Rows, FileNamePartTest,
                         testing::Values(NameCase{"windows_path", "C:\\mail\\notes.txt", "notes.txt"},
                                         NameCase{"drive_only", "C:notes.txt", "notes.txt"},
                                         NameCase{"posix_path", "/home/ann/report.pdf", "report.pdf"},
                                         NameCase{"bare_name", "archive", "archive"},
                                         NameCase{"trailing_separator", "dir/", ""},
                                         NameCase{"cut_at_255", std::string(300, 'n'), std::string(255, 'n')}),
                         RowName());

TEST(UuencodeNameTest, ReplacesTheLastExtension)
{
    EXPECT_EQ(uuencodeName("report.txt"), "report.uue");
    EXPECT_EQ(uuencodeName("a.b.c"), "a.b.uue");
    EXPECT_EQ(uuencodeName("archive"), "archive.uue");
    // An empty name has no dot, so the result is the suffix alone.
    EXPECT_EQ(uuencodeName(""), ".uue");
}

} // namespace
