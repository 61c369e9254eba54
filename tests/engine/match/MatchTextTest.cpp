#include "engine/match/MatchText.h"
#include "tests/support/RowName.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

struct BytesCase {
    const char *name;
    QString text;
    QString folded; // with Unicode's full case folding, as CaseFolding.txt has it
};

class MatchBytesTest : public testing::TestWithParam<BytesCase> {};

// For well-formed text the bytes are exactly the UTF-8 of the text, folded or not.
TEST_P(MatchBytesTest, AreTheUtf8OfTheFoldedText)
{
    const BytesCase &row = GetParam();
    EXPECT_EQ(matchBytes(row.text, LetterCase::Sensitive), row.text.toUtf8().toStdString());
    EXPECT_EQ(matchBytes(row.text, LetterCase::Insensitive), row.folded.toUtf8().toStdString());
    EXPECT_EQ(foldedCase(row.text), row.folded);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MatchBytesTest,
    testing::Values(
        BytesCase{"empty", QString(), QString()},
        BytesCase{"ascii_letters_and_their_neighbours", QStringLiteral("@AZ[`az{ 09"), QStringLiteral("@az[`az{ 09")},
        // 16 code units and more are copied in blocks: the letters' edges inside a block.
        BytesCase{"ascii_block", QStringLiteral("@ABCDEFGHIJKLMNOPQRSTUVWXYZ[`abcxyz{~\x7f"),
                  QStringLiteral("@abcdefghijklmnopqrstuvwxyz[`abcxyz{~\x7f")},
        BytesCase{"non_ascii_last_in_block", QStringLiteral("ABCDEFGHIJKLMNO\u00c9PQRSTUVWXYZ"),
                  QStringLiteral("abcdefghijklmno\u00e9pqrstuvwxyz")},
        BytesCase{"non_ascii_first_in_block", QStringLiteral("\u00c9ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                  QStringLiteral("\u00e9abcdefghijklmnopqrstuvwxyz")},
        BytesCase{"latin_accents", QStringLiteral("\u00c9t\u00c9 \u00e9t\u00e9 \u00c5ngstr\u00f6m \u00c6r\u00f8"),
                  QStringLiteral("\u00e9t\u00e9 \u00e9t\u00e9 \u00e5ngstr\u00f6m \u00e6r\u00f8")},
        BytesCase{"sharp_s_and_capital_sharp_s", QStringLiteral("Stra\u00dfe STRA\u1e9eE"),
                  QStringLiteral("strasse strasse")},
        BytesCase{"ligatures", QStringLiteral("\ufb01le \ufb03x"), QStringLiteral("file ffix")},
        BytesCase{"kelvin_sign_and_long_s", QStringLiteral("\u212a \u017f"), QStringLiteral("k s")},
        BytesCase{"greek_sigmas", QStringLiteral("\u03a3\u0391\u03a3 \u03c3\u03b1\u03c2"),
                  QStringLiteral("\u03c3\u03b1\u03c3 \u03c3\u03b1\u03c3")},
        // Two bytes that fold to three characters of two: the most bytes per code unit.
        BytesCase{"iota_with_dialytika_and_tonos", QStringLiteral("\u0390"), QStringLiteral("\u03b9\u0308\u0301")},
        BytesCase{"two_byte_letter_folding_to_three", QStringLiteral("\u023a\u023e"), QStringLiteral("\u2c65\u2c66")},
        BytesCase{"dotted_capital_i", QStringLiteral("\u0130stanbul"), QStringLiteral("i\u0307stanbul")},
        BytesCase{"beyond_the_basic_plane", QString::fromUtf8("\xf0\x90\x90\x80 \xf0\x9f\x98\x80"),
                  QString::fromUtf8("\xf0\x90\x90\xa8 \xf0\x9f\x98\x80")}),
    RowName());

struct SpaceCase {
    const char *name;
    QString text;
    std::string bytes;
};

class MatchBytesSpaceTest : public testing::TestWithParam<SpaceCase> {};

// A term written with one space matches a subject folded with two, a tab or a folded header
// line; a line break with no blank after it stays the end of a field, which no term spans.
TEST_P(MatchBytesSpaceTest, RunsOfWhiteSpaceCountAsOne)
{
    EXPECT_EQ(matchBytes(GetParam().text, LetterCase::Insensitive), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MatchBytesSpaceTest,
    testing::Values(SpaceCase{"single_spaces_stay", QStringLiteral("Big Sale now"), "big sale now"},
                    SpaceCase{"double_space_of_a_stored_fold", QStringLiteral("Big  Sale"), "big sale"},
                    SpaceCase{"tab_and_spaces", QStringLiteral("Big \t Sale"), "big sale"},
                    SpaceCase{"folded_header_line", QStringLiteral("Subject: Big\r\n Sale"), "subject: big sale"},
                    SpaceCase{"no_break_and_em_spaces", QStringLiteral("Big\u00a0\u2003Sale"), "big sale"},
                    SpaceCase{"field_ends_stay_line_breaks", QStringLiteral("Big \r\nSale\n"), "big\nsale\n"},
                    SpaceCase{"runs_at_both_ends", QStringLiteral("  Big Sale  "), " big sale "},
                    // Blocks of 16 ASCII units are copied whole when every blank in them is alone.
                    SpaceCase{"double_space_across_blocks", QStringLiteral("ABCDEFGHIJKLMNO  PQRSTUVWXYZ"),
                              "abcdefghijklmno pqrstuvwxyz"},
                    SpaceCase{"double_space_inside_a_block", QStringLiteral("ABCD  EFGHIJKLMNOPQRSTUVWXYZ"),
                              "abcd efghijklmnopqrstuvwxyz"},
                    SpaceCase{"tab_inside_a_block", QStringLiteral("ABCDEFG\tHIJKLMNOPQRSTUVWXYZ"),
                              "abcdefg hijklmnopqrstuvwxyz"}),
    RowName());

// A surrogate without its partner is written as the three bytes of its code, so that it can
// only ever match another lone surrogate, never half of a pair.
TEST(MatchBytes, LoneSurrogatesKeepTheirCode)
{
    const QString highThenLetter = QString(QChar(0xd801)) + QLatin1Char('a');
    EXPECT_EQ(matchBytes(highThenLetter, LetterCase::Insensitive), "\xed\xa0\x81"
                                                                   "a");
    const QString lowAlone(QChar(0xdc00));
    EXPECT_EQ(matchBytes(lowAlone, LetterCase::Sensitive), "\xed\xb0\x80");
    const QString reversedPair = QString(QChar(0xdc00)) + QChar(0xd800);
    EXPECT_EQ(matchBytes(reversedPair, LetterCase::Sensitive), "\xed\xb0\x80\xed\xa0\x80");
}

// The buffer a caller sizes with maxMatchBytes() holds every character, folded or not, and
// each character folds as ICU folds it within a string.
TEST(MatchBytes, EveryCharacterFitsTheBoundAndFoldsAsInAString)
{
    for (char32_t code = 0; code <= 0x10ffff; ++code) {
        QString text;
        if (QChar::requiresSurrogates(code))
            text = QString(QChar(QChar::highSurrogate(code))) + QChar(QChar::lowSurrogate(code));
        else
            text = QString(QChar(char16_t(code)));
        for (const LetterCase letterCase : {LetterCase::Sensitive, LetterCase::Insensitive}) {
            const std::string bytes = matchBytes(text, letterCase);
            ASSERT_LE(qsizetype(bytes.size()), maxMatchBytes(text.size())) << "U+" << std::hex << unsigned(code);
            ASSERT_FALSE(bytes.empty()) << "U+" << std::hex << unsigned(code);
        }
        if (!QChar::isSurrogate(code) && !QChar::isSpace(code)) {
            ASSERT_EQ(matchBytes(text, LetterCase::Insensitive), foldedCase(text).toUtf8().toStdString())
                << "U+" << std::hex << unsigned(code);
        }
    }
}

} // namespace
