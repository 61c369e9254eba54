// What a digest's row shows of an article, and the digest's text, without a server.

#include "engine/compose/DigestMail.h"
#include "tests/engine/PackedText.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

struct RowCase {
    const char *name;
    // When not empty, it must end in "\n": the test appends "\n" after it, and that newline makes
    // the blank line that separates header from body.
    std::string header; // after From, Date and Subject
    std::string body;
    // Kept as std::string so the QString lines can be compared after toStdString, which yields
    // UTF-8.
    std::vector<std::string> lines; // UTF-8
};

class DigestRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(DigestRowTest, ShowsTheFirstLinesOfAPlainBody)
{
    const RowCase &row = GetParam();
    // The Subject is folded over two lines and the From name is a Q-encoded UTF-8 word, so each
    // row also checks unfolding to "Big sale" and decoding to "René".
    const PackedLines article = packedText(
        "From: =?UTF-8?Q?Ren=C3=A9?= <rene@example.test>\nDate: Mon, 14 Dec 2026 07:00:00 +0000\nSubject: Big\n sale\n"
        + row.header + "\n" + row.body);
    const DigestMail::Row shown = DigestMail::rowOf(article, "<a@example.test>", QStringLiteral("sale"));
    EXPECT_EQ(shown.subject, QStringLiteral("Big sale"));
    EXPECT_EQ(shown.author.toStdString(), "Ren\xc3\xa9 <rene@example.test>");
    EXPECT_EQ(shown.date.toStdString(), "Mon, 14 Dec 2026 07:00:00 +0000");
    std::vector<std::string> lines;
    for (const QString &line : shown.lines)
        lines.push_back(line.toStdString());
    EXPECT_EQ(lines, row.lines);
}

// Rows: five lines are cut to the first four. Quoted, empty and all-blank lines are skipped. "-- "
// with its trailing space ends the body, while "--" alone is ordinary text. ISO-8859-1 é becomes
// UTF-8. Bell and escape each become one space, so "bell\a " gives two spaces. A 300-character
// line keeps 200 characters plus "...". An explicit 8bit text/plain still shows. Quoted-printable,
// multipart and empty bodies show no lines.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DigestRowTest,
    ::testing::Values(
        RowCase{"first_four_lines", "", "one\ntwo\nthree\nfour\nfive\n", {"one", "two", "three", "four"}},
        RowCase{"blank_and_quoted_lines_skipped", "", "> Bob wrote:\n>> older\n\n   \nmy answer\n", {"my answer"}},
        RowCase{"signature_ends_the_lines", "", "short\n-- \nAnn, at home\n", {"short"}},
        RowCase{"dash_dash_without_blank_is_text", "", "a\n--\nb\n", {"a", "--", "b"}},
        RowCase{"latin1_line", "Content-Type: text/plain; charset=ISO-8859-1\n", "caf\xe9\n", {"caf\xc3\xa9"}},
        RowCase{"control_characters_as_spaces", "", "bell\a and \x1b[31mred\n", {"bell  and  [31mred"}},
        RowCase{"long_line_cut", "", std::string(300, 'x') + "\n", {std::string(200, 'x') + "..."}},
        RowCase{
            "eight_bit_plain_text", "Content-Type: text/plain\nContent-Transfer-Encoding: 8bit\n", "text\n", {"text"}},
        RowCase{"quoted_printable_shows_none", "Content-Transfer-Encoding: quoted-printable\n", "caf=E9\n", {}},
        RowCase{"multipart_shows_none",
                "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n",
                "--b\nContent-Type: text/plain\n\nhello\n--b--\n",
                {}},
        RowCase{"empty_body", "", "", {}}),
    RowName());

TEST(DigestMailTest, SubjectCountsTheMatchesAndEachRowHasItsLinkAndTheGroupsListId)
{
    DigestMail digest(QStringLiteral("comp.lang.c"));
    digest.add({"<one@example.test>",
                QStringLiteral("First"),
                QStringLiteral("Ann <ann@example.test>"),
                QStringLiteral("Mon, 14 Dec 2026 07:00:00 +0000"),
                QStringLiteral("printf"),
                {QStringLiteral("hi")}});
    // One article takes the singular "article"; mail() can be called again after further add()
    // calls, and the count follows them.
    EXPECT_EQ(digest.mail().subject, "comp.lang.c: 1 matching article");
    // An empty date and no lines: the entry still prints "   Date: " with its trailing space, and
    // prints no "| " lines.
    digest.add({"<two@example.test>",
                QStringLiteral("Second"),
                QStringLiteral("Bob <bob@example.test>"),
                {},
                QStringLiteral("malloc"),
                {}});
    const ArticleMail mail = digest.mail();
    EXPECT_EQ(mail.subject, "comp.lang.c: 2 matching articles");
    // Sorted by the group's rules as the group's single mails are; its Message-ID is its own.
    EXPECT_EQ(mail.headers, StringList{"List-Id: <comp.lang.c.localhost>"});
    // A header block, a blank line, then one numbered entry per added row. Each entry has
    // three-space-indented From, Date, Matched term and a news: link that drops the Message-ID's
    // angle brackets, and each body line is shown after "   | ". Entries are separated by one
    // blank line, with none after the last.
    EXPECT_EQ(linesOf(*mail.text),
              (std::vector<std::string>{"Newsgroup: comp.lang.c", "2 matching articles", "", "1. First",
                                        "   From: Ann <ann@example.test>", "   Date: Mon, 14 Dec 2026 07:00:00 +0000",
                                        "   Matched term: printf", "   news:one@example.test", "   | hi", "",
                                        "2. Second", "   From: Bob <bob@example.test>",
                                        "   Date: ", "   Matched term: malloc", "   news:two@example.test"}));
}
