/*
 * Tests ArticleMatcher: each row parses its term lines with readTerm, tags each term with its
 * owning list, and builds one matcher. It then hands the matcher the header values of one article,
 * scanned in the row's group, and compares the Verdict it returns. A Verdict holds the index of
 * the including term, or none, and whether an exclusion matched. Fields come either from the
 * overview as bare values, or as whole header lines whose value starts past the colon. Two further
 * tests check which unticked headers a matcher asks the scan to read, and that one matcher judges
 * article after article with no state carried between them.
 */
#include "engine/match/ArticleMatcher.h"
#include "terms/TermReader.h"
#include "tests/support/RowName.h"

#include <QString>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using Verdict = ArticleMatcher::Verdict;

// A term line as the user wrote it, and its list: -1 the general list, else a group's index.
struct Line {
    QString text;
    // Defaults to the general list, so a row written as {"text"} needs no owner.
    int owner = -1;
};

// A header field as a scan hands it over: from the overview, the bare value; from a whole
// header, its line "Name: value".
struct Field {
    TermField field;
    // For an overview field, the value itself; for a whole header, the full "Name: value" line, of
    // which unprefixed terms read all and header prefixes only the part from valueStart.
    QString line;
    // Offset in line where the value begins; 0 when line is the bare value.
    qsizetype valueStart = 0;
    // Unticked fields are skipped by unprefixed terms but still read by a term whose prefix names
    // that header.
    bool ticked = true;
};

Field overview(TermField field, const QString &value, bool ticked = true)
{
    // valueStart 0: the whole string is the value.
    return {field, value, 0, ticked};
}

Field subject(const QString &value)
{
    // Subjects are always ticked, so unprefixed terms look in them.
    return overview(TermField::Subject, value);
}

Field headerLine(TermField field, const QString &line)
{
    // One past the first colon: for "Subject: hi" that is 8, and the space moves it to 9, so the
    // value is "hi"; for "Subject:Re: hi" no space follows, so it stays 8 and the value is "Re:
    // hi". With no colon, indexOf gives -1 and the value is the whole line.
    qsizetype valueStart = line.indexOf(QLatin1Char(':')) + 1;
    if (line.sliced(valueStart).startsWith(QLatin1Char(' ')))
        ++valueStart;
    return {field, line, valueStart, true};
}

ArticleMatcher matcherOf(const std::vector<Line> &lines, LetterCase letterCase)
{
    std::vector<ArticleMatcher::OwnedTerm> terms;
    for (const Line &line : lines) {
        // A line readTerm rejects fails the test with its error text, but a default Term is still
        // pushed, so each term's index stays equal to its line's position.
        const TermReading reading = readTerm(line.text);
        EXPECT_TRUE(reading.term) << line.text.toStdString() << ": " << reading.error.toStdString();
        terms.push_back({reading.term.value_or(Term{}), line.owner});
    }
    // Verdict indices count every term in this vector, exclusions and other groups' terms
    // included.
    return ArticleMatcher(std::move(terms), letterCase);
}

constexpr LetterCase caseless = LetterCase::Insensitive;
constexpr LetterCase sensitive = LetterCase::Sensitive;
// No inclusion and no exclusion.
const Verdict nothing{};
// An exclusion matched although no inclusion did.
const Verdict excludedOnly{std::nullopt, true};

Verdict mailed(qsizetype term)
{
    // The index is the term's position in the whole list: with {"linux", 1} and {"kernel", 0}
    // scanned in group 0, the verdict is mailed(1), because term 0 belongs to group 1.
    return {term, false};
}

Verdict excluded(qsizetype term)
{
    // An exclusion does not erase the inclusion: the verdict keeps the including term's index and
    // sets excluded.
    return {term, true};
}

// 100,000 letters for the (a+)+$ rows, long enough that exponential backtracking would not finish.
const QString hundredKilobytes(100'000, QLatin1Char('a'));

struct MatchCase {
    const char *name;
    std::vector<Line> terms;
    std::vector<Field> values;
    Verdict expected;
    LetterCase letterCase = caseless;
    // Only terms owned by this group, or by the general list (-1), count for the article.
    int group = 0; // the group the article is scanned in
};

class ArticleMatcherTest : public testing::TestWithParam<MatchCase> {};

TEST_P(ArticleMatcherTest, JudgesTheArticle)
{
    const MatchCase &row = GetParam();
    const ArticleMatcher matcher = matcherOf(row.terms, row.letterCase);
    std::vector<HeaderValue> values;
    for (const Field &field : row.values)
        values.push_back({field.field, field.line, field.valueStart, field.ticked});
    // match sees all of one article's values at once, so an exclusion in From can overrule an
    // inclusion in Subject.
    const Verdict verdict = matcher.match(row.group, values);
    EXPECT_EQ(verdict.inclusion, row.expected.inclusion);
    EXPECT_EQ(verdict.excluded, row.expected.excluded);
}

// clang-format off
const MatchCase matchCases[] = {
    // Terms without a prefix are substrings, as they always were.
    {"substring_inside_a_word", {{"test"}}, {subject("Protesting loudly")}, mailed(0)},
    {"colon_inside_stays_substring", {{"Re: help"}}, {subject("RE:  HELP wanted")}, mailed(0)},
    {"literal_backslash_before_a_prefix", {{"\\not: a prefix"}}, {subject("Not: A Prefix at all")}, mailed(0)},
    {"empty_term_never_matches", {{""}}, {subject("anything")}, nothing},
    {"sensitive_other_case", {{"Linux"}}, {subject("LINUX news")}, nothing, sensitive},
    {"sensitive_same_case", {{"Linux"}}, {subject("Linux news")}, mailed(0), sensitive},
    {"white_space_runs_as_one", {{"big sale"}, {"regex:big sale$"}}, {subject("BIG \t  SALE")}, mailed(0)},
    {"lowest_index_first", {{"kernel"}, {"linux"}}, {subject("linux kernel")}, mailed(0)},
    // Full case folding, both ways.
    {"cafe_capitals_term", {{"CAF\u00c9"}}, {subject("un caf\u00e9 noir")}, mailed(0)},
    {"cafe_capitals_text", {{"caf\u00e9"}}, {subject("UN CAF\u00c9")}, mailed(0)},
    {"sharp_s_term_ss_text", {{"stra\u00dfe"}}, {subject("HAUPTSTRASSE 5")}, mailed(0)},
    {"ss_term_sharp_s_text", {{"STRASSE"}}, {subject("Hauptstra\u00dfe 5")}, mailed(0)},
    {"final_sigma", {{"\u03a3\u039f\u03a6\u039f\u03a3"}}, {subject("\u03c3\u03bf\u03c6\u03bf\u03c2 \u03bb\u03cc\u03b3\u03bf\u03c2")}, mailed(0)},
    {"ligature_fi", {{"word:FILE"}}, {subject("a \ufb01le here")}, mailed(0)},
    // Whole words, as UAX #29 bounds them.
    {"word_not_inside_a_word", {{"word:test"}}, {subject("protesting")}, nothing},
    {"word_in_a_run", {{"word:test"}}, {subject("a test run")}, mailed(0)},
    {"word_after_an_occurrence_inside_a_word", {{"word:test"}}, {subject("protesting a test")}, mailed(0)},
    {"word_between_punctuation", {{"word:test"}}, {subject("Re: (test), again")}, mailed(0)},
    {"word_joined_to_digits", {{"word:test"}}, {subject("test123 build")}, nothing},
    {"word_of_two_words", {{"word:big sale"}}, {subject("The big  sale!")}, mailed(0)},
    // A header prefix looks in its header's value, ticked or not, and only there.
    {"header_prefix_on_unticked_field", {{"from:alice"}, {"alice"}}, {subject("hello"), overview(TermField::From, "Alice <a@example.org>", false)}, mailed(0)},
    {"unprefixed_skips_unticked_field", {{"alice"}}, {overview(TermField::From, "Alice <a@example.org>", false)}, nothing},
    {"header_prefix_other_field", {{"from:alice"}}, {subject("alice")}, nothing},
    {"unprefixed_reads_the_whole_line", {{"Subject: Re"}}, {headerLine(TermField::Subject, "Subject: Re: hi")}, mailed(0)},
    {"header_prefix_reads_the_value_alone", {{"subject:Subject"}}, {headerLine(TermField::Subject, "Subject: hi")}, nothing},
    {"header_prefix_word_at_value_start", {{"subject:word:re"}}, {headerLine(TermField::Subject, "Subject:Re: hi")}, mailed(0)},
    {"newsgroups_prefix", {{"newsgroups:comp.os"}}, {subject("hi"), overview(TermField::Newsgroups, "comp.os.linux,alt.test", false)}, mailed(0)},
    // Exclusions: of the general list and of the article's group, never another group's.
    {"exclusion_with_inclusion", {{"linux"}, {"not:windows"}}, {subject("linux or windows")}, excluded(0)},
    {"exclusion_without_inclusion", {{"linux"}, {"not:windows"}}, {subject("windows")}, excludedOnly},
    {"exclusion_of_the_group", {{"linux"}, {"not:windows", 0}}, {subject("linux or windows")}, excluded(0)},
    {"exclusion_of_another_group", {{"linux"}, {"not:windows", 1}}, {subject("linux or windows")}, mailed(0)},
    {"inclusion_of_another_group", {{"linux", 1}, {"kernel", 0}}, {subject("linux kernel")}, mailed(1)},
    {"exclusion_in_another_field", {{"linux"}, {"not:from:bob"}}, {subject("linux"), overview(TermField::From, "Bob <b@example.org>", false)}, excluded(0)},
    {"stacked_prefixes", {{"linux"}, {"not:from:word:spammer"}}, {subject("linux"), overview(TermField::From, "The Spammer", false)}, excluded(0)},
    {"stacked_prefixes_whole_word", {{"linux"}, {"not:from:word:spammer"}}, {subject("linux"), overview(TermField::From, "spammers", false)}, mailed(0)},
    // Regular expressions: on each value alone, ^ and $ its ends.
    {"regex_caret_at_value_start", {{"regex:^re:"}}, {headerLine(TermField::Subject, "Subject: Re: hi")}, mailed(0)},
    {"regex_caret_not_at_line_start", {{"regex:^subject"}}, {headerLine(TermField::Subject, "Subject: Re: hi")}, nothing},
    {"regex_dollar_at_value_end", {{"regex:hi$"}}, {headerLine(TermField::Subject, "Subject: Re: hi"), headerLine(TermField::Ticked, "X-Note: more")}, mailed(0)},
    {"regex_beside_substrings", {{"linux"}, {"regex:^re: .*kernel$"}}, {subject("Re: the  KERNEL")}, mailed(1)},
    {"regex_beside_substrings_sensitive", {{"linux"}, {"regex:^Re: .*KERNEL$"}}, {subject("Re: the KERNEL")}, mailed(1), sensitive},
    {"regex_beside_substrings_in_a_line", {{"linux"}, {"regex:^re: .*kernel$"}}, {headerLine(TermField::Subject, "Subject: Re: the KERNEL")}, mailed(1)},
    {"regex_per_value", {{"regex:linux.*kernel"}}, {subject("linux"), overview(TermField::From, "kernel")}, nothing},
    {"regex_folds_sharp_s", {{"regex:stra\u00dfe"}}, {subject("HAUPTSTRASSE")}, mailed(0)},
    {"regex_folds_text", {{"regex:STRASSE"}}, {subject("Hauptstra\u00dfe")}, mailed(0)},
    {"regex_repeats_a_whole_fold", {{"regex:^\u00df{2}$"}}, {subject("ssss")}, mailed(0)},
    {"regex_class_on_folded_text", {{"regex:^[A-Z]+ [0-9]$"}}, {subject("LINUX 6")}, mailed(0)},
    {"regex_hex_escape_folds", {{"regex:stra\\x{DF}e"}}, {subject("STRASSE")}, mailed(0)},
    {"regex_hex_escape_beyond_the_plane", {{"regex:\\x{1F600}"}}, {subject("smile \U0001F600")}, mailed(0)},
    {"regex_turns_case_on", {{"regex:(?-i)Linux"}}, {subject("LINUX")}, nothing},
    {"regex_turns_case_on_same_case", {{"regex:(?-i)Linux"}}, {subject("Linux")}, mailed(0)},
    {"regex_turns_case_off", {{"regex:(?i)linux"}}, {subject("LINUX")}, mailed(0), sensitive},
    {"regex_sensitive", {{"regex:linux"}}, {subject("LINUX")}, nothing, sensitive},
    {"regex_not_from", {{"linux"}, {"not:from:regex:@spam\\.example$"}}, {subject("linux"), overview(TermField::From, "x@spam.example", false)}, excluded(0)},
    // A pattern that makes a backtracking engine run for ages returns: RE2 is linear.
    {"hostile_pattern_no_match", {{"regex:(a+)+$"}}, {subject(hundredKilobytes + "!")}, nothing},
    {"hostile_pattern_match", {{"regex:(a+)+$"}}, {subject(hundredKilobytes)}, mailed(0)},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Rows, ArticleMatcherTest, testing::ValuesIn(matchCases), RowName());

// A scan reads Organization and Newsgroups, which the window may leave unticked, when a term
// looks there.
TEST(ArticleMatcher, LooksInTheHeadersOfItsPrefixes)
{
    // Of three terms, only the two with header prefixes name Organization and Newsgroups; a group
    // owner (2) and a not: prefix do not stop a term from counting.
    const ArticleMatcher matcher = matcherOf({{"linux"}, {"organization:acme", 2}, {"not:newsgroups:regex:^alt\\."}},
                                             caseless);
    EXPECT_TRUE(matcher.looksIn(TermField::Organization));
    EXPECT_TRUE(matcher.looksIn(TermField::Newsgroups));
    // From and Subject are false although "linux" would look in a ticked Subject: looksIn answers
    // only for headers that a prefix names.
    EXPECT_FALSE(matcher.looksIn(TermField::From));
    EXPECT_FALSE(matcher.looksIn(TermField::Subject));
    // Without any prefix, no extra header needs to be read.
    EXPECT_FALSE(matcherOf({{"linux"}}, caseless).looksIn(TermField::Organization));
}

// The matcher is built once a pass and judges article after article: nothing of one carries over.
TEST(ArticleMatcher, ArticlesAreIndependent)
{
    const ArticleMatcher matcher = matcherOf({{"word:test"}, {"not:spam"}, {"regex:^linux"}}, caseless);
    // "test spam": word:test (0) and not:spam give excluded(0). "protesting": test only inside a
    // word gives nothing. "Linux test": both 0 and regex ^linux (2) match, and the lower index 0
    // wins. "spam": exclusion alone gives excludedOnly.
    const QString texts[] = {"test spam", "protesting", "Linux test", "spam"};
    const Verdict expected[] = {excluded(0), nothing, mailed(0), excludedOnly};
    // The count 4 matches both arrays.
    for (int i = 0; i < 4; ++i) {
        const HeaderValue value{TermField::Subject, texts[i], 0, true};
        // The value is passed as a one-element span, and the whole Verdict is compared with ==.
        EXPECT_EQ(matcher.match(0, {&value, 1}), expected[i]) << texts[i].toStdString();
    }
}

} // namespace
