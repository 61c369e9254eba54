#include "mail/mime/HeaderWords.h"

#include "tests/support/Python.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

using namespace std::literals;

namespace {

struct WordCase {
    const char *name;
    std::string text;
    std::string expected;
};

void PrintTo(const WordCase &row, std::ostream *out)
{
    *out << row.name;
}

class EncodeHeaderWordTest : public testing::TestWithParam<WordCase> {};

TEST_P(EncodeHeaderWordTest, Encodes)
{
    EXPECT_EQ(EncodeHeaderWord(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, EncodeHeaderWordTest,
                         testing::Values(WordCase{"ascii_unchanged", "Hello World", "Hello World"},
                                         WordCase{"empty_unchanged", "", ""},
                                         WordCase{"ascii_specials_unchanged", "a=b?c_d", "a=b?c_d"},
                                         WordCase{"latin1_word", "caf\xe9 au lait", "=?ISO-8859-1?Q?caf=E9_au_lait?="},
                                         WordCase{"specials_escaped", "\xe9?_=\t", "=?ISO-8859-1?Q?=E9=3F=5F=3D=09?="},
                                         WordCase{"del_counts_as_eight_bit", "a\x7f", "=?ISO-8859-1?Q?a=7F?="},
                                         WordCase{"long_text_not_split", std::string(100, 'x') + "\xfc",
                                                  "=?ISO-8859-1?Q?" + std::string(100, 'x') + "=FC?="}),
                         RowName());

struct LineCase {
    const char *name;
    std::string line;
    std::string expected;
};

void PrintTo(const LineCase &row, std::ostream *out)
{
    *out << row.name;
}

class EncodeHeaderLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(EncodeHeaderLineTest, Encodes)
{
    EXPECT_EQ(EncodeHeaderLine(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeHeaderLineTest,
    testing::Values(LineCase{"ascii_value_gets_two_spaces", "Subject: Hi", "Subject: Hi  "},
                    LineCase{"no_colon_space_unchanged", "X-Flag:on", "X-Flag:on"},
                    LineCase{"encoded_value",
                             "Subject: \xc7"
                             "a va",
                             "Subject: =?ISO-8859-1?Q?=C7a_va?=  "},
                    LineCase{"first_colon_space_splits", "X-A: b: \xe9", "X-A: =?ISO-8859-1?Q?b:_=E9?=  "},
                    LineCase{"value_cut_at_999", "X: " + std::string(1200, 'v'), "X: " + std::string(999, 'v') + "  "}),
    RowName());

TEST(HasEightBitTest, StopsAtTheFirstNul)
{
    EXPECT_FALSE(HasEightBit(""));
    EXPECT_FALSE(HasEightBit("plain text\r\n"));
    EXPECT_TRUE(HasEightBit("na\xefve"));
    EXPECT_TRUE(HasEightBit("\x7f"));
    EXPECT_FALSE(HasEightBit("text\0\xe9"s));
}

// Every byte from 1 to 255 in one word decodes back with Python's email.header.
TEST(EncodeHeaderWordDecodeTest, PythonDecodesAllBytes)
{
    std::string text;
    for (int b = 1; b < 256; ++b)
        text += char(b);
    const std::string decoded = runPython(
        "import sys, email.header\n"
        "[(raw, charset)] = email.header.decode_header(sys.stdin.buffer.read().decode('ascii'))\n"
        "assert charset == 'iso-8859-1', charset\n"
        "sys.stdout.buffer.write(raw)\n",
        EncodeHeaderWord(text));
    EXPECT_EQ(decoded, text);
}

} // namespace
