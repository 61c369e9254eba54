/*
 * Checks readTerm, which turns one line into a Term: its exclusion, the header field it looks in,
 * its form (substring, whole word or expression) and its text, or a refusal in words. The first
 * suite feeds lines that must read and compares all four parts of the result. The second suite
 * feeds lines that must be refused and compares the whole error text, which ends with a position
 * counted in characters from 1 over the whole line. Each row carries a name that becomes its
 * test's name.
 */
#include "terms/TermReader.h"

#include <gtest/gtest.h>

namespace {

// One line that must read, with the name its test gets and the term it must give.
struct Read {
    const char *name;
    QString line;
    Term term;
};

// Lets gtest print a failing row by its name and not as raw bytes of the struct.
void PrintTo(const Read &row, std::ostream *out)
{
    *out << row.name;
}

class TermReaderReads : public testing::TestWithParam<Read> {};

TEST_P(TermReaderReads, TheTermTheLineMeans)
{
    // readTerm is called once per row and all checks look at the same result.
    const TermReading reading = readTerm(GetParam().line);
    // ASSERT rather than EXPECT: the lines below dereference term, so a missing term must end the
    // test here, showing the reader's error.
    ASSERT_TRUE(reading.term) << reading.error.toStdString();
    EXPECT_TRUE(reading.error.isEmpty());
    EXPECT_EQ(reading.term->exclusion, GetParam().term.exclusion);
    EXPECT_EQ(reading.term->field, GetParam().term.field);
    EXPECT_EQ(reading.term->form, GetParam().term.form);
    // The texts are compared as std::string, so a mismatch prints readable text.
    EXPECT_EQ(reading.term->text.toStdString(), GetParam().term.text.toStdString());
}

using enum TermField;
using enum TermForm;

// Each row's term gives, in order, exclusion, field, form and text, so a line with no prefix reads
// as Ticked and Substring. The lambda names each test after its row, so these names must stay
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, TermReaderReads,
    testing::Values(
        Read{"PlainSubstring", u"test"_qs, {false, Ticked, Substring, u"test"_qs}},
        // A colon that no prefix ends, and a prefix word not at the start, keep a substring.
        Read{"ColonInside", u"Re: help"_qs, {false, Ticked, Substring, u"Re: help"_qs}},
        Read{"PrefixLater", u"see not:this"_qs, {false, Ticked, Substring, u"see not:this"_qs}},
        Read{"UpperCaseIsNoPrefix", u"Word:test"_qs, {false, Ticked, Substring, u"Word:test"_qs}},
        Read{"SpaceBeforePrefix", u" not:x"_qs, {false, Ticked, Substring, u" not:x"_qs}},
        Read{"Word", u"word:test"_qs, {false, Ticked, Word, u"test"_qs}},
        Read{"Regex", u"regex:^\\[ANN\\]"_qs, {false, Ticked, Regex, u"^\\[ANN\\]"_qs}},
        Read{"Exclusion", u"not:spam"_qs, {true, Ticked, Substring, u"spam"_qs}},
        Read{"Stacked", u"not:from:word:spammer"_qs, {true, From, Word, u"spammer"_qs}},
        Read{"StackedOtherOrder", u"word:not:from:spammer"_qs, {true, From, Word, u"spammer"_qs}},
        Read{"Organization", u"organization:regex:(?i)acme"_qs, {false, Organization, Regex, u"(?i)acme"_qs}},
        Read{"Newsgroups", u"newsgroups:alt.binaries"_qs, {false, Newsgroups, Substring, u"alt.binaries"_qs}},
        Read{"Subject", u"subject:Re: help"_qs, {false, Subject, Substring, u"Re: help"_qs}},
        // A backslash before a prefix word makes it text; elsewhere a backslash is text.
        Read{"EscapedPrefix", u"\\not: a prefix"_qs, {false, Ticked, Substring, u"not: a prefix"_qs}},
        Read{"EscapedAfterPrefix", u"word:\\from:"_qs, {false, Ticked, Word, u"from:"_qs}},
        Read{"BackslashKept", u"\\server"_qs, {false, Ticked, Substring, u"\\server"_qs}},
        Read{"RegexBeyondTheFile", u"regex:\\x{1F600}"_qs, {false, Ticked, Regex, u"\\x{1F600}"_qs}},
        Read{"Empty", QString(), {false, Ticked, Substring, QString()}}),
    [](const testing::TestParamInfo<Read> &row) { return std::string(row.param.name); });

// One line that must be refused, with the exact error it must give.
struct Refusal {
    const char *name;
    QString line;
    QString error;
};

void PrintTo(const Refusal &row, std::ostream *out)
{
    *out << row.name;
}

class TermReaderRefuses : public testing::TestWithParam<Refusal> {};

// A refusal gives no term, only words.
TEST_P(TermReaderRefuses, InWordsWithThePosition)
{
    const TermReading reading = readTerm(GetParam().line);
    EXPECT_FALSE(reading.term);
    EXPECT_EQ(reading.error.toStdString(), GetParam().error.toStdString());
}

// Position rule: "regex:" takes characters 1 to 6, so "(a" fails at 7. In "regex:(a(b)(c" the open
// parenthesis left unclosed is the one at 12. In "not:regex:[(]x)" the ")" at 15 is stray because
// "(" inside a class counts as text. "not:from:" is 9 characters long, so the missing text is
// reported at 10, just past the end.
INSTANTIATE_TEST_SUITE_P(
    Lines, TermReaderRefuses,
    testing::Values(Refusal{"OpenParenthesis", u"regex:(a"_qs, u"regex: unbalanced parenthesis at 7"_qs},
                    Refusal{"InnerOpenParenthesis", u"regex:(a(b)(c"_qs, u"regex: unbalanced parenthesis at 12"_qs},
                    Refusal{"StrayParenthesis", u"regex:a)"_qs, u"regex: unbalanced parenthesis at 8"_qs},
                    Refusal{"ParenthesisInClassIsText", u"not:regex:[(]x)"_qs,
                            u"regex: unbalanced parenthesis at 15"_qs},
                    Refusal{"NothingToRepeat", u"regex:*a"_qs, u"regex: nothing to repeat at 7"_qs},
                    Refusal{"UnclosedClass", u"regex:ab[c"_qs, u"regex: unclosed [ at 9"_qs},
                    Refusal{"TrailingBackslash", u"regex:ab\\"_qs, u"regex: backslash at the end at 9"_qs},
                    // Positions count characters, a character beyond the Basic Multilingual Plane once.
                    Refusal{"PositionInCharacters", u"regex:\U0001F600(a"_qs, u"regex: unbalanced parenthesis at 8"_qs},
                    Refusal{"TwoHeaders", u"not:from:subject:x"_qs,
                            u"from: and subject: both name a header; a term looks in one at 10"_qs},
                    Refusal{"WordAndRegex", u"word:regex:x"_qs,
                            u"word: and regex: both given; a term is whole words or an expression at 6"_qs},
                    Refusal{"Twice", u"not:not:x"_qs, u"not: is given twice at 5"_qs},
                    Refusal{"NoText", u"not:from:"_qs, u"from: has no text after it at 10"_qs}),
    [](const testing::TestParamInfo<Refusal> &row) { return std::string(row.param.name); });

} // namespace
