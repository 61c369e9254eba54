/*
 * Tests the header encoders. EncodeHeaderWord turns text holding 8-bit bytes, or a run too long to
 * fold, into Q-encoded words of a given charset. EncodeHeaderLine encodes the value after the
 * first ": " and ends it with two spaces. HasEightBit looks for bytes from 0x7f up, and
 * EncodeDisplayName quotes or encodes an address name. Row tables pin the exact output. Two more
 * tests fold the output with foldHeaderLine, pass it to Python's email package and expect the
 * original bytes back.
 */
#include "mail/mime/HeaderWords.h"

#include "mail/mime/HeaderFolding.h"

#include "tests/support/Python.h"
#include "tests/support/RowName.h"
#include "tests/support/Words.h"

#include <gtest/gtest.h>

using namespace std::literals;

namespace {

struct WordCase {
    const char *name;
    std::string text;
    std::string expected;
    // Rows that give no charset use latin1Charset, which the expected words show as ISO-8859-1.
    std::string_view charset = latin1Charset;
};

class EncodeHeaderWordTest : public testing::TestWithParam<WordCase> {};

TEST_P(EncodeHeaderWordTest, Encodes)
{
    EXPECT_EQ(EncodeHeaderWord(GetParam().text, maxEncodedWordLength, GetParam().charset), GetParam().expected);
}

// An encoded word reaches at most 75 characters: 15 for "=?ISO-8859-1?Q?", 58 of text and 2 for
// "?=". With 57 x's, adding "=E9" would give 77, so the escape starts the next word. In UTF-8 the
// prefix is 10, so 59 x's plus "=C3=A9" would also give 77. A space becomes "_", and ?, _, = and
// tab are escaped. A run of 251 letters cannot be folded, so it is encoded as 58 * 4 + 19.
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeHeaderWordTest,
    testing::Values(WordCase{"ascii_unchanged", "Hello World", "Hello World"}, WordCase{"empty_unchanged", "", ""},
                    WordCase{"ascii_specials_unchanged", "a=b?c_d", "a=b?c_d"},
                    WordCase{"latin1_word", "caf\xe9 au lait", "=?ISO-8859-1?Q?caf=E9_au_lait?="},
                    WordCase{"specials_escaped", "\xe9?_=\t", "=?ISO-8859-1?Q?=E9=3F=5F=3D=09?="},
                    WordCase{"del_counts_as_eight_bit", "a\x7f", "=?ISO-8859-1?Q?a=7F?="},
                    // RFC 2047 2: no word is longer than 75 characters.
                    WordCase{"long_text_split_into_words", std::string(100, 'x') + "\xfc",
                             "=?ISO-8859-1?Q?" + std::string(58, 'x') + "?= =?ISO-8859-1?Q?" + std::string(42, 'x')
                                 + "=FC?="},
                    WordCase{"escape_kept_in_one_word", std::string(57, 'x') + "\xe9",
                             "=?ISO-8859-1?Q?" + std::string(57, 'x') + "?= =?ISO-8859-1?Q?=E9?="},
                    // A run too long to fold is encoded, 7-bit as it is.
                    WordCase{"unfoldable_run_encoded", std::string(251, 'a'),
                             "=?ISO-8859-1?Q?" + std::string(58, 'a') + "?= =?ISO-8859-1?Q?" + std::string(58, 'a')
                                 + "?= =?ISO-8859-1?Q?" + std::string(58, 'a') + "?= =?ISO-8859-1?Q?"
                                 + std::string(58, 'a') + "?= =?ISO-8859-1?Q?" + std::string(19, 'a') + "?="},
                    WordCase{"foldable_run_kept", std::string(250, 'a') + " b", std::string(250, 'a') + " b"},
                    WordCase{"utf8_word", "caf\xc3\xa9 au lait", "=?UTF-8?Q?caf=C3=A9_au_lait?=", utf8Charset},
                    // RFC 2047 5: a word holds whole characters, never half of one.
                    WordCase{"utf8_character_kept_in_one_word", std::string(59, 'x') + "\xc3\xa9",
                             "=?UTF-8?Q?" + std::string(59, 'x') + "?= =?UTF-8?Q?=C3=A9?=", utf8Charset}),
    RowName());

struct LineCase {
    const char *name;
    std::string line;
    std::string expected;
};

class EncodeHeaderLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(EncodeHeaderLineTest, Encodes)
{
    EXPECT_EQ(EncodeHeaderLine(GetParam().line), GetParam().expected);
}

// A value of plain ASCII only gains the two spaces. A line without ": " is left as it is.
// Everything after the first ": " is one value, so in "b: é" the colon stays literal and the blank
// becomes "_". A long value is cut to 999 characters before the spaces. The first word holds 50
// y's: 9 for "Subject: " + 15 + 50 + 2 makes a line of 76.
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeHeaderLineTest,
    testing::Values(LineCase{"ascii_value_gets_two_spaces", "Subject: Hi", "Subject: Hi  "},
                    LineCase{"no_colon_space_unchanged", "X-Flag:on", "X-Flag:on"},
                    LineCase{"encoded_value",
                             "Subject: \xc7"
                             "a va",
                             "Subject: =?ISO-8859-1?Q?=C7a_va?=  "},
                    LineCase{"first_colon_space_splits", "X-A: b: \xe9", "X-A: =?ISO-8859-1?Q?b:_=E9?=  "},
                    LineCase{"value_cut_at_999", "X: " + words("vvvv", 240),
                             "X: " + words("vvvv", 200).substr(0, 999) + "  "},
                    // The first word leaves room for "Subject: " on a line of 76.
                    LineCase{"first_word_beside_the_name", "Subject: " + std::string(60, 'y') + "\xe9",
                             "Subject: =?ISO-8859-1?Q?" + std::string(50, 'y') + "?= =?ISO-8859-1?Q?"
                                 + std::string(10, 'y') + "=E9?=  "}),
    RowName());

// The text is counted: a NUL hides nothing after it.
TEST(HasEightBitTest, LooksAtEveryByte)
{
    EXPECT_FALSE(HasEightBit(""));
    EXPECT_FALSE(HasEightBit("plain text\r\n"));
    EXPECT_TRUE(HasEightBit("na\xefve"));
    EXPECT_TRUE(HasEightBit("\x7f"));
    EXPECT_TRUE(HasEightBit("text\0\xe9"s));
    EXPECT_FALSE(HasEightBit("text\0plain"s));
}

struct NameCase {
    const char *name;
    std::string displayName;
    std::string expected;
};

class EncodeDisplayNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(EncodeDisplayNameTest, Encodes)
{
    EXPECT_EQ(EncodeDisplayName(GetParam().displayName, 72), GetParam().expected);
}

// A name with a comma or a dot is quoted, and a quote or backslash inside the quotes gets a
// backslash. A name with 8-bit bytes becomes encoded words, where the comma and parentheses turn
// into =2C, =28 and =29.
INSTANTIATE_TEST_SUITE_P(
    Rows, EncodeDisplayNameTest,
    testing::Values(NameCase{"plain_name_unchanged", "Ann Example", "Ann Example"}, NameCase{"empty_unchanged", "", ""},
                    NameCase{"comma_quoted", "Smith, John", "\"Smith, John\""},
                    NameCase{"dot_quoted", "J. Smith", "\"J. Smith\""},
                    NameCase{"quote_and_backslash_escaped", "a \"q\" b\\c <x>", "\"a \\\"q\\\" b\\\\c <x>\""},
                    NameCase{"eight_bit_plain", "D\xf6rte Sch\xf6n", "=?ISO-8859-1?Q?D=F6rte_Sch=F6n?="},
                    // In a phrase only letters, digits and !*+-/ stand as they are (RFC 2047 5).
                    NameCase{"eight_bit_with_specials", "M\xfcller, Hans (HR)",
                             "=?ISO-8859-1?Q?M=FCller=2C_Hans_=28HR=29?="}),
    RowName());

// Names, however long and whatever they hold, come back from Python's address parser as one
// address each with the name given, their lines folded as the message writer folds them.
TEST(EncodeDisplayNameDecodeTest, PythonReadsOneAddressWithTheName)
{
    // The names cover address-list specials, Latin-1 text, and runs long enough to need several
    // encoded words and folded lines.
    const std::vector<std::string> names = {
        "Ann Example",         "Smith, John",      "\"Q\" \\ (x) <y> [z] a@b: c; d.", "Ren\xe9 M\xfcller, \xc9quipe",
        std::string(600, 'n'), words("word", 150), words("M\xfcller,", 90) + "\xff"};
    std::string lines;
    for (const std::string &name : names) {
        // Each name takes the path a header takes: encoded, placed before an address in a To
        // field, then folded into CRLF-ended lines.
        for (const std::string &line : foldHeaderLine("To: " + EncodeDisplayName(name, 72) + " <a@example.org>"))
            lines += line + "\r\n";
        lines += "\r\n"; // one message per name
    }
    const std::string script = "import sys, email, email.header, email.utils\n"
                               "for raw in sys.stdin.buffer.read().split(b'\\r\\n\\r\\n')[:-1]:\n"
                               "    value = email.message_from_bytes(raw + b'\\r\\n\\r\\n')['To']\n"
                               "    [(name, address)] = email.utils.getaddresses([value])\n"
                               "    assert address == 'a@example.org', address\n"
                               "    decoded = str(email.header.make_header(email.header.decode_header(name)))\n"
                               "    sys.stdout.buffer.write(decoded.encode('latin-1') + b'\\n')\n";
    std::string expected;
    for (const std::string &name : names)
        expected += name + "\n";
    EXPECT_EQ(runPython(script, lines), expected);
}

// Every byte from 1 to 255 in one word decodes back with Python's email.header.
TEST(EncodeHeaderWordDecodeTest, PythonDecodesAllBytes)
{
    // All bytes from 1 to 255 go into one text, so every special and 8-bit byte has to be escaped.
    std::string text;
    for (int b = 1; b < 256; ++b)
        text += char(b);
    // EncodeHeaderWord gets only the text, so its other arguments take their defaults. The script
    // unpacks exactly one (bytes, charset) pair, which holds only if every word the encoder wrote
    // is in ISO-8859-1.
    const std::string decoded = runPython(
        "import sys, email.header\n"
        "[(raw, charset)] = email.header.decode_header(sys.stdin.buffer.read().decode('ascii'))\n"
        "assert charset == 'iso-8859-1', charset\n"
        "sys.stdout.buffer.write(raw)\n",
        EncodeHeaderWord(text));
    EXPECT_EQ(decoded, text);
}

} // namespace
