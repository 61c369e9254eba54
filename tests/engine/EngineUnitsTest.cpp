// The engine's pieces on their own: news and mail server addresses, overview lines,
// the marks file and the log file.

#include "engine/EngineLog.h"
#include "engine/HeaderValues.h"
#include "engine/MailRefusal.h"
#include "engine/Marks.h"
#include "engine/NewsServerAddress.h"
#include "engine/SmtpServerAddress.h"
#include "engine/nntp/HeaderWordDecoding.h"
#include "engine/nntp/Overview.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using ::testing::ElementsAre;
using namespace Qt::StringLiterals;

// address is empty when parsing must fail; otherwise it holds the host, port and TLS flag
// expected.
struct AddressCase {
    const char *name;
    std::string text;
    std::optional<std::tuple<QString, int, bool>> address;
};

class NntpServerAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NntpServerAddressTest, Parses)
{
    // Whether a value came back is checked first, so a wrongly refused text stops the row before
    // the fields are read.
    const auto parsed = parseNewsServerAddress(GetParam().text);
    ASSERT_EQ(parsed.has_value(), GetParam().address.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->host, std::get<0>(*GetParam().address));
        EXPECT_EQ(parsed->port, std::get<1>(*GetParam().address));
        EXPECT_EQ(parsed->tls, std::get<2>(*GetParam().address));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NntpServerAddressTest,
    ::testing::Values(AddressCase{"host", "news.example", std::tuple{u"news.example"_s, 119, false}},
                      AddressCase{"host_and_port", "news.example:8119", std::tuple{u"news.example"_s, 8119, false}},
                      AddressCase{"nntps", "nntps://news.example", std::tuple{u"news.example"_s, 563, true}},
                      AddressCase{"nntps_port", "nntps://news.example:8563/",
                                  std::tuple{u"news.example"_s, 8563, true}},
                      AddressCase{"port_zero", "news.example:0", std::nullopt},
                      AddressCase{"port_too_big", "news.example:65536", std::nullopt},
                      AddressCase{"port_not_a_number", "news.example:nntp", std::nullopt},
                      AddressCase{"no_host", ":119", std::nullopt}, AddressCase{"empty", "", std::nullopt},
                      AddressCase{"blank_inside", "news example", std::nullopt},
                      AddressCase{"ipv6_and_port", "[::1]:119", std::tuple{u"::1"_s, 119, false}},
                      AddressCase{"ipv6_in_brackets", "nntps://[2001:db8::7]", std::tuple{u"2001:db8::7"_s, 563, true}},
                      AddressCase{"bare_ipv6", "::1", std::tuple{u"::1"_s, 119, false}},
                      AddressCase{"ipv6_unclosed", "[::1:119", std::nullopt},
                      AddressCase{"ipv6_junk_after", "[::1]x119", std::nullopt}),
    RowName());

// address is empty when parsing must fail; otherwise it holds the host, port and security
// expected.
struct SmtpAddressCase {
    const char *name;
    std::string text;
    std::optional<std::tuple<std::string, int, SmtpSecurity>> address;
};

class SmtpServerAddressTest : public ::testing::TestWithParam<SmtpAddressCase> {};

TEST_P(SmtpServerAddressTest, Parses)
{
    // As in the news test, a wrongly refused text ends the row before its fields are read.
    const auto parsed = SmtpServerAddress::parse(GetParam().text);
    ASSERT_EQ(parsed.has_value(), GetParam().address.has_value());
    if (parsed) {
        EXPECT_EQ(parsed->host, std::get<0>(*GetParam().address));
        EXPECT_EQ(parsed->port, std::get<1>(*GetParam().address));
        EXPECT_EQ(parsed->security, std::get<2>(*GetParam().address));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SmtpServerAddressTest,
    ::testing::Values(
        SmtpAddressCase{"host", "mail.example", std::tuple{"mail.example", 25, SmtpSecurity::None}},
        SmtpAddressCase{"host_and_port", "mail.example:2525", std::tuple{"mail.example", 2525, SmtpSecurity::None}},
        SmtpAddressCase{"dotted_address", "192.0.2.7:26", std::tuple{"192.0.2.7", 26, SmtpSecurity::None}},
        SmtpAddressCase{"starttls", "smtp://mail.example", std::tuple{"mail.example", 587, SmtpSecurity::StartTls}},
        SmtpAddressCase{"starttls_port", "smtp://mail.example:25/",
                        std::tuple{"mail.example", 25, SmtpSecurity::StartTls}},
        SmtpAddressCase{"implicit_tls", "smtps://mail.example/",
                        std::tuple{"mail.example", 465, SmtpSecurity::ImplicitTls}},
        SmtpAddressCase{"implicit_tls_port", "smtps://mail.example:10465",
                        std::tuple{"mail.example", 10465, SmtpSecurity::ImplicitTls}},
        SmtpAddressCase{"scheme_without_host", "smtp://", std::nullopt},
        SmtpAddressCase{"scheme_in_capitals", "SMTPS://mail.example", std::nullopt},
        SmtpAddressCase{"other_scheme", "nntps://mail.example", std::nullopt},
        SmtpAddressCase{"slash_without_scheme", "mail.example/", std::nullopt},
        SmtpAddressCase{"path_after_host", "smtp://mail.example/x", std::nullopt},
        SmtpAddressCase{"bad_port", "smtps://mail.example:0", std::nullopt},
        SmtpAddressCase{"empty", "", std::nullopt}),
    RowName());

TEST(OverviewTest, TakesTheFieldsAndRefusesShortLines)
{
    // Tab-separated fields: number, subject, from, date, message-id, references, bytes and lines,
    // then optional fields in "Name: value" form; the Xref field is found although its name is
    // written "xref" here.
    const auto line = parseOverviewLine("12\tSubject text\tAnn <a@x>\tdate\t<id@x>\t<r1@x> <r2@x>\t100\t3\tX-Other: "
                                        "o\txref: host alt.a:12");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->number, 12);
    EXPECT_EQ(line->subject, "Subject text");
    EXPECT_EQ(line->from, "Ann <a@x>");
    EXPECT_EQ(line->messageId, "<id@x>");
    EXPECT_EQ(line->references, "<r1@x> <r2@x>");
    ASSERT_TRUE(line->xref);
    EXPECT_EQ(*line->xref, "host alt.a:12");
    // Five fields are enough; an optional field is known by its name, not its place.
    const auto shortLine = parseOverviewLine("7\ts\tf\td\t<7@x>");
    ASSERT_TRUE(shortLine);
    EXPECT_EQ(shortLine->references, "");
    EXPECT_FALSE(shortLine->xref);
    EXPECT_FALSE(parseOverviewLine("8\ts\tf\td\t<8@x>\t\t1\tXref: x")->xref); // the eighth field is lines
    // Fewer than five fields are refused.
    EXPECT_FALSE(parseOverviewLine("12\tSubject only"));
    // A first field that is not a number is refused, however many fields follow.
    EXPECT_FALSE(parseOverviewLine("x\ta\tb\tc\td\te"));
    EXPECT_FALSE(parseOverviewLine(""));
}

// newsgroups is the comma-separated list expected from the Xref value.
struct XrefCase {
    const char *name;
    QByteArray xref;
    QByteArray newsgroups;
};

class XrefTest : public ::testing::TestWithParam<XrefCase> {};

TEST_P(XrefTest, NamesTheGroupsAsNewsgroupsWritesThem)
{
    EXPECT_EQ(newsgroupsOfXref(GetParam().xref), GetParam().newsgroups);
}

// The first word, the host, is dropped. Each other word is split at its last colon and kept only
// with a number after it, so "a:b:3" gives "a:b"; names holding a comma are dropped, as they would
// break the comma-separated result.
INSTANTIATE_TEST_SUITE_P(
    Values, XrefTest,
    ::testing::Values(XrefCase{"one_group", "news.example alt.a:12", "alt.a"},
                      XrefCase{"crosspost_with_runs_of_blanks", "news.example  alt.a:12 \tcomp.b.c:7 ",
                               "alt.a,comp.b.c"},
                      XrefCase{"host_alone", "news.example", ""}, XrefCase{"empty", "", ""},
                      XrefCase{"word_without_number_skipped", "news.example junk alt.a:1", "alt.a"},
                      XrefCase{"colon_in_group_keeps_the_last", "news.example a:b:3", "a:b"},
                      XrefCase{"name_with_a_comma_skipped", "news.example al,:1 ,:2 alt.b:3", "alt.b"}),
    RowName());

TEST(OverviewTest, FormatNamesXrefAsAFullField)
{
    // An entry counts only when it names Xref, in any letter case, and ends in ":full"; the
    // trailing blank in "XREF:full " is allowed.
    EXPECT_TRUE(overviewFormatHasXref({"Subject:", "From:", ":bytes", "XREF:full "}));
    EXPECT_FALSE(overviewFormatHasXref({"Subject:", "From:", ":bytes", ":lines"}));
    EXPECT_FALSE(overviewFormatHasXref({"Xref:"})); // the value alone, without the name to find it by
    EXPECT_FALSE(overviewFormatHasXref({}));
}

// The header fields the terms look in: each line of a whole header with its field and where its
// value begins; the overview's values bare, ticked as the boxes say.
TEST(HeaderValuesTest, WholeHeaderLinesAndTheirValues)
{
    // A line without a colon becomes a value of its own, with the whole line as its value; a field
    // the terms do not name is TermField::Ticked; field names are matched in any letter case. In a
    // whole header each value is ticked.
    ScannedArticle article;
    // A folded field is one value; the scan reads its TABs as blanks.
    article.header = u"Subject:  caf\u00e9\r\n  news\r\nfrom: Ann <a@x>\r\nX-Note: a: b\r\nNEWSGROUPS: alt.a,alt.b\r\n"
                     u"Organization:\r\nno colon here\r\n"_s;
    std::vector<std::tuple<TermField, QString, QString, bool>> seen;
    for (const HeaderValue &value : headerValues(article, {.fullHeader = true}))
        seen.emplace_back(value.field, value.line.toString(), value.value().toString(), value.ticked);
    EXPECT_THAT(
        seen,
        ElementsAre(std::tuple{TermField::Subject, u"Subject:  caf\u00e9\r\n  news"_s, u"caf\u00e9\r\n  news"_s, true},
                    std::tuple{TermField::From, u"from: Ann <a@x>"_s, u"Ann <a@x>"_s, true},
                    std::tuple{TermField::Ticked, u"X-Note: a: b"_s, u"a: b"_s, true},
                    std::tuple{TermField::Newsgroups, u"NEWSGROUPS: alt.a,alt.b"_s, u"alt.a,alt.b"_s, true},
                    std::tuple{TermField::Organization, u"Organization:"_s, u""_s, true},
                    std::tuple{TermField::Ticked, u"no colon here"_s, u"no colon here"_s, true}));
}

TEST(HeaderValuesTest, OverviewValuesTickedAsTheBoxesSay)
{
    // The article's values come from the overview; the last value is a message ID of its own.
    const ScannedArticle article{1, "<1@x>", u"subject"_s, u"Ann"_s, u"Org"_s, u"alt.a"_s, {}, "<0@x>"};
    std::vector<std::tuple<TermField, QString, bool>> seen;
    for (const HeaderValue &value :
         headerValues(article, {.subject = true, .organization = true, .newsgroupsForTerms = true})) {
        // An overview value is the line alone, so its value begins at 0.
        EXPECT_EQ(value.valueStart, 0);
        seen.emplace_back(value.field, value.line.toString(), value.ticked);
    }
    // From and Newsgroups come out unticked here, while Subject and Organization are ticked.
    EXPECT_THAT(seen, ElementsAre(std::tuple{TermField::Subject, u"subject"_s, true},
                                  std::tuple{TermField::From, u"Ann"_s, false},
                                  std::tuple{TermField::Organization, u"Org"_s, true},
                                  std::tuple{TermField::Newsgroups, u"alt.a"_s, false}));
    // Fields not read are not there.
    EXPECT_EQ(headerValues(ScannedArticle{1, "<1@x>", u"s"_s, u"f"_s, {}, {}, {}, {}}, {.sender = true}).size(), 2u);
}

TEST(OverviewTest, HeaderFieldKeepsFoldedLinesAndIgnoresCase)
{
    const QByteArray header = "From: a\r\nsubject: first\r\n second\r\nX-Other: o\r\n";
    // The name is matched in any letter case, and the folded continuation is kept with its CRLF;
    // decodeHeaderValue then joins the two lines with one blank.
    EXPECT_EQ(headerField(header, "Subject"), QByteArray("first\r\n second"));
    EXPECT_EQ(decodeHeaderValue(*headerField(header, "Subject")), u"first second"_s);
    EXPECT_EQ(headerField(header, "X-Other"), QByteArray("o"));
    // A field that is not in the header gives an empty optional, not an empty value.
    EXPECT_FALSE(headerField(header, "Organization"));
}

TEST(MarksTest, KeepsOtherLinesAndWritesReaderForm)
{
    TempDir directory;
    // A group's mark is the highest number in its list: "1-10,12,15-20" gives 20. The "!" of alt.b
    // still lets its mark be read, and "alt.c:" has no numbers, hence no mark.
    TempDir::writeFile("vorpa.newsrc", "alt.a: 1-10,12,15-20\nalt.b! 1-5\nalt.c:\r\ncomp.d: 1-3\n");
    Marks marks;
    ASSERT_TRUE(marks.load());
    EXPECT_EQ(marks.mark("alt.a"), 20);
    EXPECT_EQ(marks.mark("alt.b"), 5);
    EXPECT_EQ(marks.mark("alt.c"), std::nullopt);
    EXPECT_EQ(marks.mark("comp.d"), 3);
    marks.setMark("alt.a", 25);
    marks.setMark("new.group", 7);
    ASSERT_TRUE(marks.save());
    // A group given a new mark is rewritten as "1-N", so alt.a becomes "1-25"; the other lines
    // stay byte for byte, CRLF included, and a new group is added at the end.
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), "alt.a: 1-25\nalt.b! 1-5\nalt.c:\r\ncomp.d: 1-3\nnew.group: 1-7\n");
}

TEST(MarksTest, UnwritableDirectoryKeepsTheOldFile)
{
    TempDir directory;
    TempDir::writeFile("vorpa.newsrc", "alt.a: 1-3\n");
    Marks marks;
    ASSERT_TRUE(marks.load());
    marks.setMark("alt.a", 9);
    std::filesystem::remove("vorpa.newsrc");
    // Once the file's place is taken by a directory, save must report failure and leave the
    // directory in place.
    std::filesystem::create_directory("vorpa.newsrc"); // QSaveFile cannot replace a directory
    EXPECT_FALSE(marks.save());
    EXPECT_TRUE(std::filesystem::is_directory("vorpa.newsrc"));
}

TEST(EngineLogTest, WritesWindows1252LinesWithTimeStamps)
{
    TempDir directory;
    EngineLog log;
    log.setEcho(nullptr);
    // A fixed clock makes the time stamps comparable.
    log.setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
    log.write(u"Café € naïve"_s);
    log.write(u"two\nlines Ω"_s);
    // In Windows-1252, é is byte E9, € is 80 and ï is EF; Ω has no byte there and becomes "?". The
    // newline inside a message becomes a blank, and each line ends in CRLF.
    EXPECT_EQ(TempDir::readFile("logfile.txt"),
              "2024-05-06 07:08:09 Caf\xe9 \x80 na\xefve\r\n2024-05-06 07:08:09 two lines ?\r\n");
}

TEST(EngineLogTest, OlderHalfMovesToLogfileOldAtTheCap)
{
    TempDir directory;
    // The log is capped at 1000 bytes. Each line here is "2024-01-01 00:00:00 line NN\r\n", 29
    // bytes, so the 40 lines make 1160 bytes and the cap is passed.
    EngineLog log(1000);
    log.setEcho(nullptr);
    log.setClock([] { return QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)); });
    for (int i = 0; i < 40; ++i)
        log.write(QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0')));
    const std::string current = TempDir::readFile("logfile.txt");
    const std::string old = TempDir::readFile("logfile.old");
    EXPECT_LE(current.size(), 1000u);
    EXPECT_TRUE(current.ends_with("line 39\r\n"));
    EXPECT_TRUE(current.starts_with("2024-01-01 00:00:00 line "));
    // Nothing lost at the last cut: logfile.old ends just before logfile.txt begins.
    const int firstKept = std::stoi(current.substr(25, 2));
    EXPECT_TRUE(old.ends_with("line " + std::to_string(firstKept - 1) + "\r\n")) << old;
}

// Subjects from outside reach the log as one line of sane length, without terminal controls.
TEST(EngineLogTest, CutsLongLinesAndShowsControlsAsQuestionMarks)
{
    TempDir directory;
    EngineLog log;
    log.setEcho(nullptr);
    log.setClock([] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); });
    // ESC, BEL and U+0085, a C1 control, each come out as "?", and the TAB comes out as a blank.
    log.write(u"\x1b[31mred\x07 bell\tend\u0085"_s);
    log.write(QString(5000, QLatin1Char('x')));
    const std::string text = TempDir::readFile("logfile.txt");
    const std::string first = text.substr(0, text.find("\r\n"));
    EXPECT_EQ(first, "2024-05-06 07:08:09 ?[31mred? bell end?");
    const std::string second = text.substr(first.size() + 2);
    // The 5000 characters are cut to maxLineCharacters, and byte 85, the ellipsis in Windows-1252,
    // is added to show the cut.
    EXPECT_EQ(second, "2024-05-06 07:08:09 " + std::string(size_t(EngineLog::maxLineCharacters), 'x') + "\x85\r\n");
}

// A full disk while the older half moves: both files keep every line they had.
TEST(EngineLogTest, FullDiskAtTheCapLosesNoLine)
{
    TempDir directory;
    EngineLog log(1000);
    log.setEcho(nullptr);
    log.setClock([] { return QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0)); });
    // 33 lines of 29 bytes make 957 bytes, above the 900 that the next assertion asks for.
    for (int i = 0; i < 33; ++i)
        log.write(QStringLiteral("line %1").arg(i, 2, 10, QLatin1Char('0')));
    const std::string before = TempDir::readFile("logfile.txt");
    ASSERT_GT(before.size(), 900u);
    {
        const FileSizeLimit disk(300);
        log.write(QStringLiteral("line 33"));
    }
    // After the failed move logfile.txt is unchanged byte for byte and no logfile.old is left
    // behind.
    EXPECT_EQ(TempDir::readFile("logfile.txt"), before);
    EXPECT_FALSE(std::filesystem::exists("logfile.old"));
}

// What a mail server's refusal is about: the message (too large, its content), which a notice
// replaces, or the server's state, which the match waits out.
struct RefusalCase {
    // Rows that give only a reply stand for an answer to "." at the end of the data, reported as
    // Unexpected_Response, and they expect ServerState.
    const char *name;
    std::string reply;
    std::string command = ".";
    SendMailError error = SendMailError::Unexpected_Response;
    MailRefusal::Kind kind = MailRefusal::Kind::ServerState;
};

class MailRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MailRefusalTest, Classifies)
{
    const RefusalCase &row = GetParam();
    // Only the kind is compared.
    EXPECT_EQ(MailRefusal::of(row.reply, row.command, row.error).kind, row.kind);
}

using Kind = MailRefusal::Kind;
// The rows show that mailbox-full, storage, quota and rate replies are ServerState; size replies,
// an enhanced code such as 5.3.4 or 5.2.3, and a size announced in EHLO are TooLarge; content
// replies with 5.6.0 or 5.7.1 are Content, unless they speak of a sending limit, come without an
// enhanced code, answer RCPT TO or MAIL FROM, or carry an enhanced code whose class does not match
// the reply's own.
INSTANTIATE_TEST_SUITE_P(
    Replies, MailRefusalTest,
    ::testing::Values(RefusalCase{"quota", "550 5.4.5 Daily user sending quota exceeded."},
                      RefusalCase{"rate_temporary", "450 4.7.0 Too many messages, slow down"},
                      RefusalCase{"rate_closing", "421 4.7.0 Try again later, closing connection"},
                      RefusalCase{"mailbox_full", "552 5.2.2 The recipient's mailbox is full"},
                      RefusalCase{"bare_552_mailbox_full", "552 Mailbox full"},
                      RefusalCase{"bare_552_storage", "552 Requested mail action aborted: exceeded storage allocation"},
                      RefusalCase{"bare_552_size_limit", "552 Message size limit exceeded", ".",
                                  SendMailError::Unexpected_Response, Kind::TooLarge},
                      RefusalCase{"size", "552 5.3.4 Message size exceeds fixed limit", ".",
                                  SendMailError::Unexpected_Response, Kind::TooLarge},
                      RefusalCase{"administrative_length", "552 5.2.3 Message length exceeds administrative limit", ".",
                                  SendMailError::Unexpected_Response, Kind::TooLarge},
                      RefusalCase{"bare_552_size", "552 Error: Too much mail data", ".",
                                  SendMailError::Unexpected_Response, Kind::TooLarge},
                      RefusalCase{"size_to_mail_from", "552 5.3.4 Message size exceeds fixed maximum message size",
                                  "MAIL FROM:<me@example.test>", SendMailError::Unexpected_Response, Kind::TooLarge},
                      RefusalCase{"announced_size", "250 SIZE 1000", "EHLO host", SendMailError::Message_Too_Large,
                                  Kind::TooLarge},
                      RefusalCase{"media", "554 5.6.0 Message content cannot be converted", ".",
                                  SendMailError::Unexpected_Response, Kind::Content},
                      RefusalCase{"content_rejected", "550 5.7.1 message content rejected", ".",
                                  SendMailError::Unexpected_Response, Kind::Content},
                      RefusalCase{"spam", "554 5.7.1 Message rejected as spam", ".", SendMailError::Unexpected_Response,
                                  Kind::Content},
                      RefusalCase{"content_word_with_a_quota", "550 5.7.1 Message rejected: sending limit exceeded"},
                      RefusalCase{"relaying_denied", "550 5.7.1 Relaying denied"},
                      RefusalCase{"sender_not_allowed", "553 5.7.1 Sender address rejected: not owned by user"},
                      RefusalCase{"other_policy", "554 5.7.0 Transaction refused by policy"},
                      RefusalCase{"temporary", "451 4.3.0 Temporary local problem"},
                      RefusalCase{"unknown_554", "554 Transaction failed"},
                      RefusalCase{"content_words_without_code", "554 message content rejected"},
                      RefusalCase{"content_refused_to_the_recipient", "550 5.7.1 message content rejected",
                                  "RCPT TO:<me@x.test>", SendMailError::Mail_Destination_Error},
                      RefusalCase{"sender_refused", "550 5.6.0 no", "MAIL FROM:<me@example.test>"},
                      RefusalCase{"temporary_with_enhanced_size", "452 4.3.4 Message too big for now"},
                      RefusalCase{"enhanced_code_of_another_class", "554 4.3.4 odd server"}),
    RowName());
