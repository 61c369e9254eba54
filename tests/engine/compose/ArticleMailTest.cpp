// The mail of an article composed without a server: which of the article's header values it
// carries and how, a plain article's lines in UTF-8, and a cut MIME article closed cleanly.

#include "engine/compose/ArticleMail.h"
#include "engine/nntp/ScanListener.h"

#include "tests/engine/PackedText.h"
#include "tests/support/RowName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// Wraps text as an article fetched in full, split on "\n" into PackedLines; the cut flag is passed
// through as given.
FetchedArticle fetched(const std::string &text, bool cut = false)
{
    FetchedArticle article;
    article.status = FetchedArticle::Status::Fetched;
    article.text = packedText(text);
    article.cut = cut;
    return article;
}

} // namespace

// One article header and the identity the mail must show. fromName is the sender's name or address
// with the group in parentheses, or the group alone when there is no From. headers lists the
// mail's extra header lines in exact order.
struct IdentityCase {
    const char *name;
    std::string group = "comp.lang.c";
    std::string messageId = "<a1@example.org>";
    std::string header; // lines ending in "\n"
    std::string fromName;
    StringList headers;
};

class ArticleIdentityTest : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(ArticleIdentityTest, HeadersCarryTheArticlesIdentity)
{
    const IdentityCase &row = GetParam();
    // The added "\n" makes the blank line that ends the header before the one-line body; 1024 *
    // 1024 is the size limit.
    const ArticleMail mail = articleMail(QString::fromStdString(row.group), QStringLiteral("term"),
                                         QByteArray::fromStdString(row.messageId), QStringLiteral("Subject"),
                                         fetched(row.header + "\nbody\n"), 1024 * 1024);
    EXPECT_EQ(mail.fromName, row.fromName);
    EXPECT_THAT(mail.headers, ElementsAreArray(row.headers));
    // No row has MIME headers, so each row must produce a plain text mail.
    EXPECT_FALSE(mail.entity);
}

// Thirty ids numbered 100 to 129, each followed by a blank, so the raw value also ends in one.
std::string longReferences()
{
    std::string references;
    for (int i = 0; i < 30; ++i)
        references += "<reference-number-" + std::to_string(100 + i) + "@news.example.org> ";
    return references;
}

// Each id is 39 characters, so 22 ids with 21 blanks make 879; adding id 108 would make 919, past
// 900, so ids 101 to 108 are dropped.
std::string keptReferences()
{
    // The first, then the last twenty-one that fit in 900 characters with their blanks.
    std::string kept = "<reference-number-100@news.example.org>";
    for (int i = 9; i < 30; ++i)
        kept += " <reference-number-" + std::to_string(100 + i) + "@news.example.org>";
    return kept;
}

// Folded Newsgroups lines are joined without the folding blank, and folded References with one
// blank. A one-digit day gains a zero, while a "(UTC)" comment is dropped and -0000 becomes +0000.
// An unreadable date or a malformed Message-ID leaves its header out. Without In-Reply-To, the
// last References id is used; a given In-Reply-To has its id taken out of the surrounding text.
// Malformed References ids are dropped. Encoded-word names are decoded with control characters
// turned into blanks. In List-Id, a group's leading, trailing or doubled dots, "=" and non-ASCII
// bytes become =XX.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArticleIdentityTest,
    ::testing::Values(
        IdentityCase{.name = "article_of_its_own",
                     .header = "From: Jane Doe <jane@example.org>\nNewsgroups: comp.lang.c,\n comp.std.c\n"
                               "Date: Tue, 1 Dec 2026 10:00:00 -0130\n",
                     .fromName = "Jane Doe (comp.lang.c)",
                     .headers = {"Message-ID: <a1@example.org>", "Date: Tue, 01 Dec 2026 10:00:00 -0130",
                                 "List-Id: <comp.lang.c.localhost>", "X-Newsgroups: comp.lang.c,comp.std.c",
                                 "X-Vorpa-Term: term"}},
        IdentityCase{.name = "reply_without_in_reply_to",
                     .header = "From: \"Doe, Jane\" <jane@example.org>\nReferences: <p1@x.org>\n\t<p2@x.org>\n",
                     .fromName = "Doe, Jane (comp.lang.c)",
                     .headers = {"Message-ID: <a1@example.org>", "References: <p1@x.org> <p2@x.org>",
                                 "In-Reply-To: <p2@x.org>", "List-Id: <comp.lang.c.localhost>",
                                 "X-Newsgroups: comp.lang.c", "X-Vorpa-Term: term"}},
        IdentityCase{.name = "malformed_identifiers_dropped",
                     .messageId = "<no at sign>",
                     .header = "From: jane@example.org (Jane Doe)\nReferences: <bad id@x.org> <p@x.org> <no-at> "
                               "<a@b@c> <\x07@x.org>\nIn-Reply-To: Jane's message <q@x.org>\n",
                     .fromName = "Jane Doe (comp.lang.c)",
                     .headers = {"References: <p@x.org>", "In-Reply-To: <q@x.org>", "List-Id: <comp.lang.c.localhost>",
                                 "X-Newsgroups: comp.lang.c", "X-Vorpa-Term: term"}},
        IdentityCase{.name = "date_with_a_comment",
                     .header = "Date: Mon, 14 Dec 2026 07:26:44 -0000 (UTC)\n",
                     .fromName = "comp.lang.c",
                     .headers = {"Message-ID: <a1@example.org>", "Date: Mon, 14 Dec 2026 07:26:44 +0000",
                                 "List-Id: <comp.lang.c.localhost>", "X-Newsgroups: comp.lang.c",
                                 "X-Vorpa-Term: term"}},
        IdentityCase{.name = "unreadable_date_and_no_name",
                     .header = "From: jane@example.org\nDate: yesterday at noon\n",
                     .fromName = "jane@example.org (comp.lang.c)",
                     .headers = {"Message-ID: <a1@example.org>", "List-Id: <comp.lang.c.localhost>",
                                 "X-Newsgroups: comp.lang.c", "X-Vorpa-Term: term"}},
        IdentityCase{
            .name = "control_characters_never_pass",
            .header = "From: =?UTF-8?Q?Ann=07=1B[31m_=C3=89?= <ann@example.org>\nNewsgroups: comp.lang.c\x07\n",
            .fromName = "Ann  [31m \xc3\x89 (comp.lang.c)",
            .headers = {"Message-ID: <a1@example.org>", "List-Id: <comp.lang.c.localhost>", "X-Newsgroups: comp.lang.c",
                        "X-Vorpa-Term: term"}},
        IdentityCase{.name = "long_references_keep_first_and_last",
                     .header = "References: " + longReferences() + "\n",
                     .fromName = "comp.lang.c",
                     .headers = {"Message-ID: <a1@example.org>", "References: " + keptReferences(),
                                 "In-Reply-To: <reference-number-129@news.example.org>",
                                 "List-Id: <comp.lang.c.localhost>", "X-Newsgroups: comp.lang.c",
                                 "X-Vorpa-Term: term"}},
        IdentityCase{.name = "group_outside_a_list_label",
                     .group = ".alt..caf\xc3\xa9=x.",
                     .header = "From: Jane <jane@example.org>\n",
                     .fromName = "Jane (.alt..caf\xc3\xa9=x.)",
                     .headers = {"Message-ID: <a1@example.org>", "List-Id: <=2Ealt.=2Ecaf=C3=A9=3Dx=2E.localhost>",
                                 "X-Newsgroups: .alt..caf\xc3\xa9=x.", "X-Vorpa-Term: term"}}),
    RowName());

// A plain article goes as text in UTF-8 after the first lines, whatever its lines are written
// in: a raw Latin-1 or Windows-1252 line keeps every letter, UTF-8 stays as it is.
struct PlainLineCase {
    const char *name;
    std::string raw;
    std::string utf8;
};

class ArticlePlainLineTest : public ::testing::TestWithParam<PlainLineCase> {};

TEST_P(ArticlePlainLineTest, ArrivesInUtf8)
{
    const ArticleMail mail = articleMail(QStringLiteral("alt.a"), QStringLiteral("t"), "<1@x.org>", QStringLiteral("s"),
                                         fetched("Subject: s\n\n" + GetParam().raw + "\n"), 1024 * 1024);
    ASSERT_FALSE(mail.entity);
    // The mail text opens with the group, the term, the Message-ID and a news: link made from the
    // id without its angle brackets. A blank line follows, then the article as given.
    EXPECT_THAT(linesOf(*mail.text), ElementsAre("Newsgroup: alt.a", "Matched term: t", "Message-ID: <1@x.org>",
                                                 "Article: news:1@x.org", "", "Subject: s", "", GetParam().utf8));
}

// Latin-1 é, à and ß and the Windows-1252 quotes and euro sign are converted to UTF-8; the
// Cyrillic row, already UTF-8, must pass through untouched.
INSTANTIATE_TEST_SUITE_P(
    Lines, ArticlePlainLineTest,
    ::testing::Values(PlainLineCase{"latin1_e_acute_last", "Le caf\xe9", "Le caf\xc3\xa9"},
                      PlainLineCase{"latin1_a_grave_last", "voil\xe0", "voil\xc3\xa0"},
                      PlainLineCase{"latin1_sharp_s_last", "Stra\xdf", "Stra\xc3\x9f"},
                      PlainLineCase{"windows1252_quotes", "\x93x\x94 \x80", "\xe2\x80\x9cx\xe2\x80\x9d \xe2\x82\xac"},
                      PlainLineCase{"utf8_cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f\xd1\x80\xd0\xb8"}),
    RowName());

// A MIME article cut in the middle of a nested part: the first part says so, and every level
// of the structure is closed, the innermost first; the 8-bit leaf goes quoted-printable.
TEST(ArticleMailTest, CutMimeArticleEndsItsStructure)
{
    // The article is cut inside an 8-bit ISO-8859-1 leaf nested in multipart/alternative inside
    // multipart/mixed. Its 2 MB limit is the figure that the notice checked below quotes.
    const ArticleMail mail = articleMail(
        QStringLiteral("alt.a"), QStringLiteral("t"), "<1@x.org>", QStringLiteral("s"),
        fetched("MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=outer\n\n--outer\n"
                "Content-Type: multipart/alternative; boundary=\"inner\"\n\n--inner\n"
                "Content-Type: text/plain; charset=ISO-8859-1\nContent-Transfer-Encoding: 8bit\n\n"
                "caf\xe9\n",
                true),
        2 * 1024 * 1024);
    ASSERT_TRUE(mail.entity);
    const std::vector<std::string> lines = linesOf(*mail.text);
    ASSERT_GE(lines.size(), 4u);
    // The mail's own boundary is the 34 characters after boundary=" (10 characters). The next
    // check fails if the boundary has another length or the quote does not close right after it.
    const std::string boundary = lines[0].substr(lines[0].find("boundary=\"") + 10, 34);
    EXPECT_EQ(lines[0], "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"");
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    // The cut notice is itself quoted-printable, with its blanks written as =20.
    EXPECT_THAT(all, HasSubstr("\n[The=20article=20is=20longer=20than=202=20MB:"));
    EXPECT_THAT(all, HasSubstr("Its=20parts=20end=20where=20it=20was=20cut.\n"));
    // The leaf keeps its charset and é becomes =E9. The closing delimiters then follow for inner,
    // then outer, then the mail's own boundary.
    EXPECT_THAT(all, HasSubstr("Content-Type: text/plain; charset=ISO-8859-1\n"
                               "Content-Transfer-Encoding: quoted-printable\n\ncaf=E9\n--inner--\n--outer--\n--"
                               + boundary + "--\n"));
    // No 8bit transfer encoding may remain anywhere in the mail.
    EXPECT_THAT(all, ::testing::Not(HasSubstr("8bit")));
}
