#include "engine/match/TermMatcher.h"
#include "tests/support/RowName.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A caller that wants one term per text: each term is offered to accept() once, as its first
// occurrence ends, until accept() takes one.
std::optional<qsizetype> findTerm(const TermMatcher &matcher, const QString &text,
                                  const std::function<bool(qsizetype)> &accept)
{
    std::optional<qsizetype> accepted;
    matcher.scan(matchBytes(text, matcher.letterCase()), [&](qsizetype term, std::size_t, std::size_t) {
        if (!accept(term))
            return TermMatcher::Offer::Enough;
        accepted = term;
        return TermMatcher::Offer::Stop;
    });
    return accepted;
}

// What findTerm offered to accept(), and how often.
struct Offers {
    std::map<qsizetype, int> counts;
    std::optional<qsizetype> result;
};

Offers find(const TermMatcher &matcher, const QString &text, const std::set<qsizetype> &refused)
{
    Offers offers;
    offers.result = findTerm(matcher, text, [&](qsizetype index) {
        ++offers.counts[index];
        return refused.count(index) == 0;
    });
    return offers;
}

struct FindCase {
    const char *name;
    QStringList terms;
    LetterCase letterCase;
    QString text;
    std::set<qsizetype> refused;
    std::optional<qsizetype> expected;
};

class FindTermTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindTermTest, FindsTheAcceptedTerm)
{
    const FindCase &row = GetParam();
    const TermMatcher matcher(row.terms, row.letterCase);
    const Offers offers = find(matcher, row.text, row.refused);
    EXPECT_EQ(offers.result, row.expected);
    for (const auto &[index, count] : offers.counts)
        EXPECT_EQ(count, 1) << "term " << index << " offered more than once";
    if (row.expected) {
        EXPECT_EQ(offers.counts.count(*row.expected), 1U);
    }
}

constexpr LetterCase sensitive = LetterCase::Sensitive;
constexpr LetterCase caseless = LetterCase::Insensitive;

const FindCase findCases[] = {
    {"sensitive_same_case", {"Linux"}, sensitive, "New Linux kernel", {}, 0},
    {"sensitive_other_case", {"linux"}, sensitive, "New LINUX kernel", {}, std::nullopt},
    {"caseless_ascii", {"linux"}, caseless, "New LINUX kernel", {}, 0},
    {"caseless_term_in_capitals", {"LINUX"}, caseless, "new linux kernel", {}, 0},
    {"caseless_e_acute", {QStringLiteral("\u00c9t\u00c9")}, caseless, QStringLiteral("Un \u00e9t\u00e9 chaud"), {}, 0},
    {"sensitive_e_acute",
     {QStringLiteral("\u00c9t\u00c9")},
     sensitive,
     QStringLiteral("Un \u00e9t\u00e9 chaud"),
     {},
     std::nullopt},
    {"caseless_capital_sharp_s",
     {QStringLiteral("STRA\u1e9eE")},
     caseless,
     QStringLiteral("Hauptstra\u00dfe 5"),
     {},
     0},
    // Full case folding: "ß" is "ss", both ways.
    {"caseless_sharp_s_is_ss", {QStringLiteral("stra\u00dfe")}, caseless, "HAUPTSTRASSE 5", {}, 0},
    {"caseless_ss_is_sharp_s", {"STRASSE"}, caseless, QStringLiteral("Hauptstra\u00dfe 5"), {}, 0},
    {"sensitive_sharp_s_is_not_ss", {QStringLiteral("stra\u00dfe")}, sensitive, "strasse", {}, std::nullopt},
    {"caseless_kelvin_sign", {QStringLiteral("\u212aelvin")}, caseless, "kelvin scale", {}, 0},
    {"caseless_final_sigma",
     {QStringLiteral("\u03a3\u0391\u03a3")},
     caseless,
     QStringLiteral("\u03c3\u03b1\u03c2"),
     {},
     0},
    {"caseless_beyond_the_basic_plane",
     {QString::fromUtf8("\xf0\x90\x90\x80")},
     caseless,
     QString::fromUtf8("x\xf0\x90\x90\xa8y"),
     {},
     0},
    // U+0100 is C4 80 and U+0080 is C2 80: the bytes 80 of a character are never a term's start.
    {"no_match_inside_a_character",
     {QStringLiteral("\u0080")},
     sensitive,
     QStringLiteral("\u0100\u0100"),
     {},
     std::nullopt},
    {"lone_surrogate_matches_lone_surrogate",
     {QString(QChar(0xdc28))},
     sensitive,
     QString(QLatin1Char('a')) + QChar(0xdc28),
     {},
     0},
    {"lone_surrogate_not_half_of_a_pair",
     {QString(QChar(0xdc28))},
     sensitive,
     QString::fromUtf8("\xf0\x90\x90\xa8"),
     {},
     std::nullopt},
    {"term_is_whole_text", {"abc"}, sensitive, "abc", {}, 0},
    {"term_at_start", {"abc"}, sensitive, "abcxyz", {}, 0},
    {"term_at_end", {"xyz"}, sensitive, "abcxyz", {}, 0},
    {"term_longer_than_text", {"abcdef"}, sensitive, "abcde", {}, std::nullopt},
    {"term_cut_by_text_end", {"xyz!"}, sensitive, "abcxyz", {}, std::nullopt},
    {"empty_text", {"a"}, sensitive, "", {}, std::nullopt},
    {"no_terms", {}, caseless, "anything", {}, std::nullopt},
    {"empty_term_ignored", {""}, caseless, "anything", {}, std::nullopt},
    {"empty_term_among_others", {"", "thing"}, caseless, "anything", {}, 1},
    {"overlapping_first_refused", {"abcd", "bcde"}, sensitive, "xabcdex", {0}, 1},
    {"overlapping_second_refused", {"abcd", "bcde"}, sensitive, "xabcdex", {1}, 0},
    {"term_inside_term_refused", {"kernel", "ern"}, sensitive, "kernel", {0}, 1},
    {"duplicate_first_refused", {"dup", "dup"}, sensitive, "a dup", {0}, 1},
    {"duplicates_all_refused", {"dup", "dup"}, sensitive, "a dup", {0, 1}, std::nullopt},
    {"caseless_duplicates_by_folding", {"Dup", "dUP"}, caseless, "a DUP", {0}, 1},
    {"sensitive_case_variants_distinct", {"Dup", "dUP"}, sensitive, "a dUP", {}, 1},
    {"refused_then_none_left", {"abc", "xyz"}, sensitive, "abc", {0}, std::nullopt},
    {"repeated_occurrences_refused", {"ab"}, sensitive, "abababab", {0}, std::nullopt},
    // Offered as they end: the first to end is the one a caller names as the match.
    {"earliest_end_first", {"bcd", "ab"}, sensitive, "abcd", {}, 1},
    {"longer_first_at_same_end", {"cd", "abcd", "bcd"}, sensitive, "abcd", {}, 1},
    {"equal_terms_by_index", {"Ab", "ab", "AB"}, caseless, "xaBx", {}, 0},
    {"later_occurrence_of_refused", {"ab", "b"}, sensitive, "ab b", {0}, 1},
};

INSTANTIATE_TEST_SUITE_P(Rows, FindTermTest, testing::ValuesIn(findCases), RowName());

// accept() is how the engine tells which terms count for an article: refusing them all shows
// every term that occurs, each once.
TEST(TermMatcher, OffersEveryOccurringTermOnce)
{
    const QStringList terms = {"ab", "b", "AB", "ab", "zz", "", "bab", "abababx"};
    const TermMatcher matcher(terms, LetterCase::Insensitive);
    std::vector<qsizetype> offered;
    const auto result = findTerm(matcher, QStringLiteral("ababab"), [&](qsizetype index) {
        offered.push_back(index);
        return false;
    });
    EXPECT_EQ(result, std::nullopt);
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<qsizetype>{0, 1, 2, 3, 6}));
}

// A whole word may come after occurrences inside words: a term is offered at each occurrence,
// with its bytes, until the caller has enough of it.
TEST(TermMatcher, OffersEachOccurrenceWithItsBytes)
{
    const TermMatcher matcher({"ab", "b", QStringLiteral("SS")}, LetterCase::Insensitive);
    using Occurrence = std::tuple<qsizetype, std::size_t, std::size_t>;
    std::vector<Occurrence> offered;
    const std::string bytes = matchBytes(QStringLiteral("xAB\u00dfab"), LetterCase::Insensitive); // "xabssab"
    const bool stopped = matcher.scan(bytes, [&](qsizetype term, std::size_t start, std::size_t end) {
        offered.emplace_back(term, start, end);
        return term == 1 ? TermMatcher::Offer::Enough : TermMatcher::Offer::Next;
    });
    EXPECT_FALSE(stopped);
    EXPECT_EQ(offered, (std::vector<Occurrence>{{0, 1, 3}, {1, 2, 3}, {2, 3, 5}, {0, 5, 7}}));
}

// The matcher is built once and used for many texts: nothing of one text carries over to the next.
TEST(TermMatcher, TextsAreIndependent)
{
    const TermMatcher matcher({"alpha", "beta"}, LetterCase::Sensitive);
    const auto refuseAll = [](qsizetype) { return false; };
    const auto acceptAll = [](qsizetype) { return true; };
    EXPECT_EQ(findTerm(matcher, QStringLiteral("alpha beta"), refuseAll), std::nullopt);
    EXPECT_EQ(findTerm(matcher, QStringLiteral("beta"), acceptAll), 1);
    EXPECT_EQ(findTerm(matcher, QStringLiteral("gamma"), acceptAll), std::nullopt);
    EXPECT_EQ(findTerm(matcher, QStringLiteral("an alpha"), acceptAll), 0);
}

// A header of a megabyte, a run of one letter that keeps the automaton deep inside a term
// that never completes, and the term that does complete at its very end.
TEST(TermMatcher, MegabyteText)
{
    const TermMatcher matcher({"aaaaaaaaab", "Needle"}, LetterCase::Insensitive);
    const QString text = QString(1'000'000, QLatin1Char('a')) + QStringLiteral("NEEDLE");
    std::vector<qsizetype> offered;
    const auto found = findTerm(matcher, text, [&](qsizetype index) {
        offered.push_back(index);
        return true;
    });
    EXPECT_EQ(found, 1);
    EXPECT_EQ(offered, std::vector<qsizetype>{1});
}

// A pass's terms: 10,000 of them, general ones first, then each group's; the caller takes only
// the general terms and those of the article's group.
TEST(TermMatcher, TenThousandTermsTaggedByGroup)
{
    QStringList terms;
    for (int i = 0; i < 10000; ++i)
        terms.append(QStringLiteral("Term%1x").arg(i));
    const TermMatcher matcher(terms, LetterCase::Insensitive);
    const auto groupOf = [](qsizetype index) { return index < 1000 ? -1 : int(index / 1000); };
    const auto forGroup = [&](int group) {
        return [=](qsizetype index) { return groupOf(index) == -1 || groupOf(index) == group; };
    };
    EXPECT_EQ(findTerm(matcher, QStringLiteral("about TERM9999X and term5000x"), forGroup(9)), 9999);
    EXPECT_EQ(findTerm(matcher, QStringLiteral("about TERM9999X and term5000x"), forGroup(5)), 5000);
    EXPECT_EQ(findTerm(matcher, QStringLiteral("about TERM9999X and term5000x"), forGroup(3)), std::nullopt);
    EXPECT_EQ(findTerm(matcher, QStringLiteral("a general TERM0X"), forGroup(3)), 0);
    // "term1x" is in "term10x", "term100x" and "term1000x" only with the x: none here.
    EXPECT_EQ(findTerm(matcher, QStringLiteral("term1 term10 term100 term1000"), forGroup(1)), std::nullopt);
}

// Characters chosen to meet the folding's corners: letters in both cases, letters that fold
// to another byte length, a letter beyond the basic plane, and plain bytes around them.
const QStringList alphabet = {
    "a",
    "A",
    "b",
    "B",
    " ",
    QStringLiteral("\u00e9"),
    QStringLiteral("\u00c9"),
    QStringLiteral("\u00df"),
    QStringLiteral("\u1e9e"),
    "k",
    "K",
    QStringLiteral("\u212a"),
    QStringLiteral("\u03c3"),
    QStringLiteral("\u03a3"),
    QStringLiteral("\u03c2"),
    QStringLiteral("\u023a"),
    QStringLiteral("\u2c65"),
    QString::fromUtf8("\xf0\x90\x90\x80"),
    QString::fromUtf8("\xf0\x90\x90\xa8"),
    QStringLiteral("\u0100"),
    QStringLiteral("\u0080"),
};

QString randomText(std::mt19937 &random, int maxLength)
{
    QString text;
    for (int n = std::uniform_int_distribution<int>(0, maxLength)(random); n > 0; --n)
        text += alphabet[std::uniform_int_distribution<qsizetype>(0, alphabet.size() - 1)(random)];
    return text;
}

// Where a term's first occurrence ends in a text, by the plain way: QString::indexOf, on
// texts folded whole by foldedCase() when letter case is ignored. -1 when it does not occur.
// Each run of white space as one character: a line break when the run ends with one, else a space.
QString spacesAsOne(const QString &text)
{
    QString one;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!text[i].isSpace()) {
            one += text[i];
            continue;
        }
        while (i + 1 < text.size() && text[i + 1].isSpace())
            ++i;
        one += text[i] == QLatin1Char('\n') ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return one;
}

// Where the term's first occurrence ends, counted in the text with its white space as one.
qsizetype firstEnd(const QString &text, const QString &term, LetterCase letterCase)
{
    if (term.isEmpty())
        return -1;
    const QString haystack = spacesAsOne(letterCase == LetterCase::Sensitive ? text : foldedCase(text));
    const QString needle = spacesAsOne(letterCase == LetterCase::Sensitive ? term : foldedCase(term));
    const qsizetype start = haystack.indexOf(needle);
    return start < 0 ? -1 : start + needle.size();
}

// Against the plain way, one QString::indexOf per term, on random terms and texts, with
// accept() refusing a random half of the terms: the matcher returns the accepted term whose
// first occurrence ends first (the longer, then the lower index, where they end together).
TEST(TermMatcher, AgreesWithIndexOfForEveryTerm)
{
    std::mt19937 random(1137);
    for (int round = 0; round < 40; ++round) {
        QStringList terms;
        for (int i = 0; i < 30; ++i)
            terms.append(randomText(random, 3));
        for (const LetterCase letterCase : {LetterCase::Sensitive, LetterCase::Insensitive}) {
            const TermMatcher matcher(terms, letterCase);
            for (int t = 0; t < 50; ++t) {
                const QString text = randomText(random, 24);
                std::set<qsizetype> refused;
                for (qsizetype i = 0; i < terms.size(); ++i)
                    if (random() % 2 == 0)
                        refused.insert(i);
                std::set<qsizetype> occurring;
                std::optional<qsizetype> expected;
                const auto endsBefore = [&](qsizetype a, qsizetype b) {
                    const qsizetype endA = firstEnd(text, terms[a], letterCase);
                    const qsizetype endB = firstEnd(text, terms[b], letterCase);
                    if (endA != endB)
                        return endA < endB;
                    const auto size = [&](qsizetype term) {
                        return spacesAsOne(letterCase == LetterCase::Sensitive ? terms[term] : foldedCase(terms[term]))
                            .size();
                    };
                    const qsizetype sizeA = size(a);
                    const qsizetype sizeB = size(b);
                    return sizeA != sizeB ? sizeA > sizeB : a < b;
                };
                for (qsizetype i = 0; i < terms.size(); ++i) {
                    if (firstEnd(text, terms[i], letterCase) < 0)
                        continue;
                    occurring.insert(i);
                    if (refused.count(i) == 0 && (!expected || endsBefore(i, *expected)))
                        expected = i;
                }

                const Offers offers = find(matcher, text, refused);
                const std::string where = "round " + std::to_string(round) + ", text " + text.toStdString();
                EXPECT_EQ(offers.result, expected) << where;
                if (!expected) {
                    // With nothing accepted, every occurring term was offered.
                    EXPECT_EQ(offers.counts.size(), occurring.size()) << where;
                }
                for (const auto &[index, count] : offers.counts) {
                    EXPECT_EQ(occurring.count(index), 1U) << where << ": term " << index << " does not occur";
                    EXPECT_EQ(count, 1) << where;
                }
            }
        }
    }
}

} // namespace
