// Encoded header words and folded header lines decoded as a reader shows them.

#include "engine/nntp/HeaderWordDecoding.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// raw holds header bytes as received, possibly folded or not valid UTF-8; decoded is the text a
// reader should see.
struct DecodeCase {
    const char *name;
    QByteArray raw;
    QString decoded;
};

class HeaderWordDecodingTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HeaderWordDecodingTest, Decodes)
{
    EXPECT_EQ(decodeHeaderValue(GetParam().raw), GetParam().decoded);
}

// Blanks between two encoded words vanish, but a blank before plain text stays. Bytes of
// neighbouring words are joined before decoding, so =C3 and =A9 in separate words still give one
// é, while a word ending mid-character gives U+FFFD. A word with an unknown charset or encoding,
// bad hex or base64, or no closing ?= is kept as written. Raw bytes that are not UTF-8 read as
// windows-1252, so 0x80 is €. Folding drops the line break but keeps the blank after it.
INSTANTIATE_TEST_SUITE_P(
    Words, HeaderWordDecodingTest,
    ::testing::Values(
        DecodeCase{"plain_ascii", "Hello world", u"Hello world"_s},
        DecodeCase{"q_utf8", "=?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <jm@x>", u"Jürgen Müller <jm@x>"_s},
        DecodeCase{"b_utf8", "=?utf-8?b?w5xiZXIgZGVuIEZpbHRlciDigJMgVGVzdA==?=", u"Über den Filter – Test"_s},
        DecodeCase{"latin1_q", "=?ISO-8859-1?Q?Caf=E9?=", u"Café"_s},
        DecodeCase{"windows1252_euro", "=?windows-1252?Q?=80_5?=", u"€ 5"_s},
        DecodeCase{"koi8r", "=?KOI8-R?B?8NLJ18XU?=", u"Привет"_s},
        DecodeCase{"blank_between_words_dropped", "=?UTF-8?Q?a?= \t =?UTF-8?Q?b?=", u"ab"_s},
        DecodeCase{"blank_before_plain_text_kept", "=?UTF-8?Q?a?= b", u"a b"_s},
        DecodeCase{"character_split_over_two_words", "=?UTF-8?B?w6k=?= =?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", u"éé"_s},
        DecodeCase{"language_suffix", "=?UTF-8*de?Q?Gr=C3=BC=C3=9Fe?=", u"Grüße"_s},
        DecodeCase{"folded_line_unfolded", "first\r\n second\n\tthird", u"first second\tthird"_s},
        DecodeCase{"unknown_charset_kept", "=?x-no-such-set?Q?abc?=", u"=?x-no-such-set?Q?abc?="_s},
        DecodeCase{"bad_hex_kept", "=?UTF-8?Q?=ZZ?=", u"=?UTF-8?Q?=ZZ?="_s},
        DecodeCase{"bad_base64_kept", "=?UTF-8?B?***?=", u"=?UTF-8?B?***?="_s},
        DecodeCase{"unknown_encoding_kept", "=?UTF-8?X?abc?=", u"=?UTF-8?X?abc?="_s},
        DecodeCase{"unterminated_word_kept", "=?UTF-8?Q?abc", u"=?UTF-8?Q?abc"_s},
        DecodeCase{"raw_utf8",
                   "Gr\xc3\xbc\xc3\x9f"
                   "e",
                   u"Grüße"_s},
        DecodeCase{"raw_windows1252", "Caf\xe9 \x80", u"Café €"_s},
        DecodeCase{"raw_latin1_last_e_acute", "Le caf\xe9", u"Le café"_s},
        DecodeCase{"raw_latin1_last_sharp_s", "Stra\xdf", u"Straß"_s},
        DecodeCase{"word_ending_in_half_a_character", "=?UTF-8?Q?caf=C3?=", u"caf\ufffd"_s}),
    RowName());
