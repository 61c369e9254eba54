// The engine against a real news server (INN) and a real mail server (aiosmtpd): what matches,
// what is mailed and how, and how the marks move across passes.

#include "config/AnsiText.h"
#include "engine/nntp/NntpClient.h"
#include "enginefiles/TrustedCertificates.h"
#include "tests/engine/InnFixture.h"
#include "tests/support/ProcessMemory.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// One article, one configuration: mailed or not.
struct MatchCase {
    // Row label: each test group is created from it with freshGroup, and the "-other" group gets
    // the same label with a suffix, so no two rows share a group.
    const char *name;
    std::string subject = {};
    std::string extraHeaders = {}; // "Name: value\n" lines
    // This flag and the four after it are copied one for one into the engine settings below.
    bool fullHeader = false;
    bool subjectField = true;
    bool sender = false;
    bool organization = false;
    bool caseSensitive = false;
    // An empty string means no term of that kind: the test sets it only when the row gives one.
    std::string generalTerm = {};
    std::string groupTerm = {};
    std::string otherGroupTerm = {}; // a term of another group: never matches this group's articles
    // The subject that the mail must carry, written as readable text rather than as it was posted.
    std::string expectedTerm = {}; // empty: nothing is mailed
    std::string expectedSubject = {};
};

// Joins the INN fixture with one MatchCase per test instance.
class EngineMatchTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<MatchCase> {};

// Two articles land in the row's group: a plain one, then the row's own. Each row either expects
// no mail at all or exactly one mail carrying the second article.
TEST_P(EngineMatchTest, MailsExactlyTheMatchingArticle)
{
    const MatchCase &row = GetParam();
    // The row's own group gets the row's articles. The second group stays empty and exists so
    // otherGroupTerm has somewhere to live.
    const std::string group = freshGroup(row.name);
    const std::string other = freshGroup(std::string(row.name) + "-other");
    // Posted first, so the row's article is number 2. Its sender is set apart from the row's
    // article, so a sender term meant for article 2 cannot hit it.
    innServer().post(article(group, "A plain article about nothing", {}, "Bob <bob@other.test>"));
    // The Message-ID returned by the post is checked later inside the mailed body.
    const std::string messageId = innServer().post(article(group, row.subject, row.extraHeaders));

    EngineConfig settings = config();
    settings.fullHeader = row.fullHeader;
    settings.subject = row.subjectField;
    settings.sender = row.sender;
    settings.organization = row.organization;
    settings.caseSensitive = row.caseSensitive;
    if (!row.generalTerm.empty())
        settings.generalTerms = {row.generalTerm};
    // Index 0 is the row's group and index 1 the other group. The two lines below rely on this
    // order when they fill in per-group terms.
    settings.groups = {{group, {}}, {other, {}}};
    if (!row.groupTerm.empty())
        settings.groups[0].second = {row.groupTerm};
    if (!row.otherGroupTerm.empty())
        settings.groups[1].second = {row.otherGroupTerm};
    // Settings reach the engine only through the written file, so this must come before runEngine.
    settings.write();

    const EngineResult result = runEngine({"--once"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto mails = smtp.messages();
    // For a no-match row, an empty mailbox alone could also mean nothing was read. The log line
    // shows both articles were scanned and none matched.
    if (row.expectedTerm.empty()) {
        EXPECT_TRUE(mails.empty()) << engineLog();
        EXPECT_THAT(engineLog(), HasSubstr("articles 1-2 scanned, 0 matches"));
        return;
    }
    ASSERT_EQ(mails.size(), 1u) << engineLog();
    const ParsedMessage mail = parseMessage(mails[0]);
    // subjectOf's result is compared with the expected subject after it passes through toAnsi, so
    // each row can state that subject as ordinary source text, accents included.
    EXPECT_EQ(subjectOf(mails[0]), toAnsi(QString::fromStdString(row.expectedSubject)).value());
    // One sender and one recipient, both the configured address, and nothing else in the envelope.
    EXPECT_EQ(AiosmtpdServer::envelope(mails[0]),
              (std::vector<std::string>{"MAIL FROM me@example.test", "RCPT TO me@example.test"}));
    // Each of these lines ends in CRLF, so the assertion also pins the line ending and keeps a
    // prefix of a longer value from matching.
    EXPECT_THAT(mail.body, HasSubstr("Newsgroup: " + group + "\r\n"));
    EXPECT_THAT(mail.body, HasSubstr("Matched term: " + row.expectedTerm + "\r\n"));
    EXPECT_THAT(mail.body, HasSubstr("Message-ID: " + messageId + "\r\n"));
    // The whole article follows, its header and its body.
    EXPECT_THAT(mail.body, HasSubstr("Newsgroups: " + group + "\r\n"));
    EXPECT_THAT(mail.body, HasSubstr("The body of"));
}

// Notable rows: subject_not_ticked turns the subject off, so "offer" goes unseen.
// field_outside_the_overview turns on sender and organization, yet X-Topic is reached only through
// full_header. double_space_matches_one expects the tab shown as a space and the double space
// kept. control_characters_in_the_subject expects BEL and ESC each replaced by a space.
// case_folded_accent matches a lowercase term against an encoded uppercase accented letter.
INSTANTIATE_TEST_SUITE_P(
    Fields, EngineMatchTest,
    ::testing::Values(MatchCase{.name = "subject_general_term",
                                .subject = "Job offer for C++ developers",
                                .generalTerm = "c++",
                                .expectedTerm = "c++",
                                .expectedSubject = "Job offer for C++ developers"},
                      MatchCase{.name = "subject_group_term",
                                .subject = "Weekly FAQ",
                                .groupTerm = "FAQ",
                                .expectedTerm = "FAQ",
                                .expectedSubject = "Weekly FAQ"},
                      MatchCase{.name = "term_of_another_group", .subject = "Weekly FAQ", .otherGroupTerm = "FAQ"},
                      MatchCase{.name = "subject_not_ticked",
                                .subject = "Job offer",
                                .subjectField = false,
                                .sender = true,
                                .generalTerm = "offer"},
                      MatchCase{.name = "sender",
                                .subject = "Hello",
                                .subjectField = false,
                                .sender = true,
                                .generalTerm = "ann@example",
                                .expectedTerm = "ann@example",
                                .expectedSubject = "Hello"},
                      MatchCase{.name = "organization",
                                .subject = "Hello",
                                .extraHeaders = "Organization: Acme Widgets Ltd\n",
                                .subjectField = false,
                                .organization = true,
                                .generalTerm = "widgets",
                                .expectedTerm = "widgets",
                                .expectedSubject = "Hello"},
                      MatchCase{.name = "organization_not_ticked",
                                .subject = "Hello",
                                .extraHeaders = "Organization: Acme Widgets Ltd\n",
                                .generalTerm = "widgets"},
                      MatchCase{.name = "full_header",
                                .subject = "Hello",
                                .extraHeaders = "X-Topic: rare-keyword\n",
                                .fullHeader = true,
                                .generalTerm = "rare-keyword",
                                .expectedTerm = "rare-keyword",
                                .expectedSubject = "Hello"},
                      MatchCase{.name = "field_outside_the_overview",
                                .subject = "Hello",
                                .extraHeaders = "X-Topic: rare-keyword\n",
                                .sender = true,
                                .organization = true,
                                .generalTerm = "rare-keyword"},
                      MatchCase{.name = "case_sensitive_miss",
                                .subject = "Hello World",
                                .caseSensitive = true,
                                .generalTerm = "hello"},
                      MatchCase{.name = "case_sensitive_hit",
                                .subject = "Hello World",
                                .caseSensitive = true,
                                .generalTerm = "Hello",
                                .expectedTerm = "Hello",
                                .expectedSubject = "Hello World"},
                      MatchCase{.name = "case_folded_accent",
                                .subject = "=?UTF-8?Q?=C3=89t=C3=A9_sale?=",
                                .generalTerm = "été",
                                .expectedTerm = "été",
                                .expectedSubject = "Été sale"},
                      MatchCase{.name = "encoded_words_latin1",
                                .subject = "=?ISO-8859-1?Q?Caf=E9?= =?ISO-8859-1?B?IGNy6G1l?=",
                                .caseSensitive = true,
                                .generalTerm = "Café crème",
                                .expectedTerm = "Café crème",
                                .expectedSubject = "Café crème"},
                      // A stored fold's two spaces, or a tab, match a term's one.
                      MatchCase{.name = "double_space_matches_one",
                                .subject = "Big  sale\ttoday",
                                .generalTerm = "big sale today",
                                .expectedTerm = "big sale today",
                                .expectedSubject = "Big  sale today"},
                      // BEL and ESC of an encoded word never reach the mail's Subject.
                      MatchCase{.name = "control_characters_in_the_subject",
                                .subject = "=?UTF-8?Q?Bell=07_and_escape=1B[31m_sale?=",
                                .generalTerm = "sale",
                                .expectedTerm = "sale",
                                .expectedSubject = "Bell  and escape [31m sale"}),
    RowName());

// The article is mailed in UTF-8, whatever its lines are written in: every character arrives,
// in the subject too (over several encoded words, none holding half a character), a raw
// Latin-1 line keeps its last letter, and each line stays a line.
TEST_F(EngineInnTest, ArticleArrivesWholeInUtf8)
{
    // A fresh group, so no earlier article or mark interferes.
    const std::string group = freshGroup("unicode");
    // A subject made mostly of multi-byte UTF-8 sequences. It is long enough that the mail's
    // Subject must span several encoded words, and the test checks it comes back byte for byte.
    const std::string subject =
        "match \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80! \xd0\xa1\xd1\x8a\xd0\xb5"
        "\xd1\x88\xd1\x8c \xd0\xb6\xd0\xb5 \xd0\xb5\xd1\x89\xd1\x91 \xd1\x8d\xd1\x82\xd0\xb8\xd1\x85 \xd0\xbc\xd1\x8f"
        "\xd0\xb3\xd0\xba\xd0\xb8\xd1\x85 \xd1\x84\xd1\x80\xd0\xb0\xd0\xbd\xd1\x86\xd1\x83\xd0\xb7\xd1\x81\xd0\xba"
        "\xd0\xb8\xd1\x85 \xd0\xb1\xd1\x83\xd0\xbb\xd0\xbe\xd0\xba \xe2\x82\xac";
    // The body declares UTF-8. Its last line holds a single byte 0xE9, which is not UTF-8 on its
    // own and so must be handled as raw Latin-1.
    innServer().post(
        article(group, subject,
                "Content-Type: text/plain; charset=UTF-8\n\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, "
                "\xd0\xbc\xd0\xb8\xd1\x80\n\xe2\x82\xac \xe2\x80\x93 \xe2\x80\x9cx\xe2\x80\x9d\nLe caf\xe9\n"));
    EngineConfig settings = config(group);
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 1u) << engineLog();
    // Compared as raw bytes, with no toAnsi step, so any split inside a multi-byte character would
    // show up here.
    EXPECT_EQ(subjectOf(mails[0]), subject);
    const ParsedMessage mail = parseMessage(mails[0]);
    // The charset arrives quoted and the body travels as quoted-printable. The next three checks
    // read the body after that encoding is undone.
    EXPECT_THAT(mail.header("Content-Type"), ElementsAre("text/plain; charset=\"UTF-8\""));
    EXPECT_THAT(mail.header("Content-Transfer-Encoding"), ElementsAre("quoted-printable"));
    EXPECT_THAT(mail.body,
                HasSubstr("\r\n\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, \xd0\xbc\xd0\xb8\xd1\x80\r\n"));
    EXPECT_THAT(mail.body, HasSubstr("\r\n\xe2\x82\xac \xe2\x80\x93 \xe2\x80\x9cx\xe2\x80\x9d\r\n"));
    // The lone raw byte comes back as a two-byte UTF-8 sequence, so the line keeps its last letter
    // instead of losing or replacing it.
    EXPECT_THAT(mail.body, HasSubstr("\r\nLe caf\xc3\xa9\r\n"));
    // The quoted-printable text keeps the article's line breaks as line breaks: read raw, each
    // line of the article is a line of the mail, not "=0D=0A" in one long run.
    const std::string wire = TempDir::readFile(mails[0]);
    // The raw Latin-1 line in its encoded form: the space written as =20 and the letter as two
    // encoded bytes, with a real CRLF on each side.
    EXPECT_THAT(wire, HasSubstr("\r\nLe=20caf=C3=A9\r\n"));
    // No line break may be carried as encoded CR LF inside the text.
    EXPECT_THAT(wire, Not(HasSubstr("=0D=0A")));
}

TEST_F(EngineInnTest, MarksMoveAcrossPassesAndRestarts)
{
    // Three passes over one group. The mailbox keeps mails from earlier passes, so counts here add
    // up.
    const std::string group = freshGroup("marks");
    innServer().post(article(group, "match one"));
    innServer().post(article(group, "match two"));
    EngineConfig settings = config(group);
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_EQ(smtp.messages().size(), 2u);
    // After the first pass the mark covers both articles, written as a single range.
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-2\n");

    // One article that does not match and one that does.
    innServer().post(article(group, "nothing"));
    innServer().post(article(group, "match three"));
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    const auto mails = smtp.messages();
    // Three in total: two from the first pass and one new, which is the last in the list.
    ASSERT_EQ(mails.size(), 3u) << engineLog();
    EXPECT_EQ(subjectOf(mails[2]), "match three");
    // The mark covers article 3 too: scanned articles are marked whether they matched or not.
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-4\n");

    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_EQ(smtp.messages().size(), 3u);
    // A third pass with nothing new sends no mail and says so for the group.
    EXPECT_THAT(engineLog(), HasSubstr("group " + group + ": no new articles"));
}

// Five matching articles and headnum 2. The first pass reads only the newest two, and mails them
// oldest first: 4, then 5.
TEST_F(EngineInnTest, HeadnumCapsTheFirstPass)
{
    const std::string group = freshGroup("headnum");
    for (int i = 1; i <= 5; ++i)
        innServer().post(article(group, "match " + std::to_string(i)));
    EngineConfig settings = config(group);
    // headnum is set as text, like the other settings.
    settings.headnum = "2";
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(subjectOf(mails[0]), "match 4");
    EXPECT_EQ(subjectOf(mails[1]), "match 5");
}

TEST_F(EngineInnTest, MailServerDownKeepsTheMatchesForTheNextPass)
{
    const std::string group = freshGroup("smtpdown");
    innServer().post(article(group, "no match"));
    innServer().post(article(group, "match me"));
    EngineConfig settings = config();
    // Nothing listens on this port, so mailing fails at once.
    settings.smtp = "127.0.0.1:" + std::to_string(closedPort());
    settings.generalTerms = {"match me"};
    settings.groups = {{group, {}}};
    settings.write();
    // A closed port refuses at once: the engine's own limits leave INN room to be slow.
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    // Article 1 does not match, so it is marked. Article 2 matched but could not be mailed, so it
    // stays unmarked and is read again next pass.
    EXPECT_THAT(engineLog(), HasSubstr("tried again next pass"));
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-1\n");

    // Same settings, now pointing at the working mail server.
    settings.smtp = "127.0.0.1:" + std::to_string(smtp.port());
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    ASSERT_EQ(smtp.messages().size(), 1u);
    EXPECT_EQ(subjectOf(smtp.messages()[0]), "match me");
    // This time the match is mailed and the mark moves over article 2.
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-2\n");
}

// smtp:// in the "#SMTP" text: STARTTLS required, the login from ~/.netrc for the mail server,
// and a Date: and Message-ID: in every mail (the article's own, EngineMailFormTest).
TEST_F(EngineInnTest, MailsOverStarttlsWithTheNetrcLogin)
{
    const TestCertificate certificate(directory.path(), "DNS:localhost,IP:127.0.0.1");
    // A mail server that wants STARTTLS and this exact login, separate from the fixture's plain
    // smtp server.
    const AiosmtpdServer submission(AiosmtpdOptions{.tls = AiosmtpdOptions::Tls::StartTls,
                                                    .certificate = certificate.certificate(),
                                                    .key = certificate.key(),
                                                    .user = "me@example.test",
                                                    .password = "s3cret"});
    // The entry's machine is the mail server's address, which is how the engine finds the login
    // for it.
    TempDir::writeFile(".netrc", "machine 127.0.0.1 login me@example.test password s3cret\n");
    const std::string group = freshGroup("starttls");
    const std::string messageId = innServer().post(article(group, "match over STARTTLS"));
    EngineConfig settings = config(group);
    settings.smtp = "smtp://127.0.0.1:" + std::to_string(submission.port());
    settings.write();
    // --ca-file gives the engine the test certificate to check the server against.
    const EngineResult result = runEngine(
        {"--once", "--ca-file", QString::fromStdString(certificate.certificate().string())});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto mails = submission.messages();
    ASSERT_EQ(mails.size(), 1u) << engineLog();
    // Beyond sender and recipient, the envelope records the login used and that TLS was in force.
    // Only the TLS version's prefix is fixed.
    EXPECT_THAT(AiosmtpdServer::envelope(mails[0]), ElementsAre("MAIL FROM me@example.test", "RCPT TO me@example.test",
                                                                "AUTH me@example.test", StartsWith("TLS TLSv1.")));
    EXPECT_EQ(subjectOf(mails[0]), "match over STARTTLS");
    const ParsedMessage mail = parseMessage(mails[0]);
    // A date of the form "Mon, 02 Jan 2006 15:04:05 -0700", with trailing spaces allowed.
    EXPECT_THAT(mail.header("Date"), ElementsAre(MatchesRegex("[A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                                                              "[0-9]{2}:[0-9]{2}:[0-9]{2} [-+][0-9]{4} *")));
    // The mail reuses the article's own Message-ID rather than making a new one.
    EXPECT_THAT(mail.header("Message-ID"), ElementsAre(messageId));
    // Nothing went to the fixture's plain server.
    EXPECT_TRUE(smtp.messages().empty());
}

// INN offers COMPRESS DEFLATE: a pass over twelve groups (the first alone, then ten together,
// then one) over the compressed connection mails what a pass without it mails, byte for byte,
// UTF-8 and raw Latin-1 lines and a long article among them.
TEST_F(EngineInnTest, CompressedPassMailsWhatAPlainPassMails)
{
    // Twelve groups, each with one article that does not match.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (int i = 0; i < 12; ++i) {
        const std::string group = freshGroup("deflate" + std::to_string(i));
        groups.push_back({group, {}});
        innServer().post(article(group, "nothing here " + std::to_string(i)));
        // Groups 0, 3, 6 and 9 each get a long matching article, and group 4 gets the raw Latin-1
        // one: five matches, as checked below.
        if (i % 3 == 0) {
            std::string body = "Content-Type: text/plain; charset=UTF-8\n\n\xd0\x9f\xd1\x80\xd0\xb8 \xe2\x82\xac\n";
            // 2000 lines, so the article spans many compressed blocks.
            for (int line = 0; line < 2000; ++line)
                body += "line " + std::to_string(line) + " of a long article in group " + std::to_string(i) + "\n";
            innServer().post(article(group, "match " + std::to_string(i), body));
        }
        if (i == 4)
            innServer().post(article(group, "match latin", "\nLe caf\xe9\n"));
    }
    // Runs one pass against the given mail server and returns each mail as its subject plus
    // decoded body.
    const auto mailsOf = [&](const AiosmtpdServer &server, const std::vector<std::string> &options) {
        // Marks and journal are removed first, so the second pass sees the same articles as new
        // again. Without this it would mail nothing.
        std::filesystem::remove("vorpa.newsrc");
        std::filesystem::remove("vorpa.journal");
        EngineConfig settings = config();
        settings.smtp = "127.0.0.1:" + std::to_string(server.port());
        settings.generalTerms = {"match"};
        settings.groups = groups;
        settings.write();
        QStringList arguments = {"--once"};
        for (const std::string &option : options)
            arguments.append(QString::fromStdString(option));
        EXPECT_EQ(runEngine(arguments).exitCode, 0) << engineLog();
        std::vector<std::string> mails;
        for (const std::filesystem::path &mail : server.messages())
            mails.push_back(subjectOf(mail) + "\n" + parseMessage(mail).body);
        return mails;
    };
    // Default options, so the compression INN offers is used.
    const std::vector<std::string> compressed = mailsOf(smtp, {});
    // A second mail server, so the two passes' mails are not mixed in one list.
    const AiosmtpdServer plainSmtp;
    const std::vector<std::string> plain = mailsOf(plainSmtp, {"--no-compress"});
    EXPECT_EQ(compressed.size(), 5u);
    // Same mails, in the same order, with the same subjects and bodies.
    EXPECT_EQ(compressed, plain);
}

// The news client's own side of COMPRESS DEFLATE against INN: once the server said 206, the
// replies that follow arrive whole, a long overview among them.
TEST_F(EngineInnTest, NewsClientReadsTheCompressedConnection)
{
    // Thirty articles, so OVER returns thirty lines.
    const std::string group = freshGroup("deflate-client");
    for (int i = 0; i < 30; ++i)
        innServer().post(article(group, "subject " + std::to_string(i)));
    // Talks to INN with the news client directly, with or without compression, and collects the
    // overview lines.
    const auto overviewLines = [&](bool compress) {
        NntpClient client({QStringLiteral("127.0.0.1"), innServer().port(), false}, {});
        EXPECT_EQ(client.connectToServer().code, 200);
        EXPECT_EQ(client.command("MODE READER").code, 200);
        if (compress) {
            // 206 accepts COMPRESS DEFLATE, and the client must then report its connection as
            // compressed.
            EXPECT_EQ(client.startCompression().code, 206);
            EXPECT_TRUE(client.compressed());
        }
        EXPECT_EQ(client.command(QByteArray::fromStdString("GROUP " + group)).code, 211);
        std::vector<std::string> lines;
        // 224 starts the multi-line overview, which readBlock reads up to its end, one callback
        // per line.
        EXPECT_EQ(client.command("OVER 1-30").code, 224);
        client.readBlock([&](QByteArrayView line) { lines.push_back(line.toByteArray().toStdString()); });
        client.quit();
        return lines;
    };
    const std::vector<std::string> compressed = overviewLines(true);
    EXPECT_EQ(compressed.size(), 30u);
    // The uncompressed run must give the same lines.
    EXPECT_EQ(compressed, overviewLines(false));
}

TEST_F(EngineInnTest, CrosspostIsMailedOnce)
{
    const std::string first = freshGroup("cross-a");
    const std::string second = freshGroup("cross-b");
    // One article posted to both groups. Each group's own term matches it.
    innServer().post(article(first + "," + second, "crossposted match"));
    EngineConfig settings = config();
    settings.groups = {{first, {"match"}}, {second, {"crossposted"}}};
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_EQ(smtp.messages().size(), 1u);
    // The second group finds the article already mailed and skips it, logging why.
    EXPECT_THAT(engineLog(), HasSubstr("mailed already from another group"));
    // Both groups' marks still move over the article.
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), first + ": 1-1\n" + second + ": 1-1\n");
}

TEST_F(EngineInnTest, RenumberedGroupStartsAgainFromTheNewest)
{
    const std::string group = freshGroup("renumbered");
    innServer().post(article(group, "match after renumbering"));
    // The stored mark reaches far beyond the server's one article. The unrelated line for another
    // group must be left as it is.
    TempDir::writeFile("vorpa.newsrc", group + ": 1-5000\nother.group: 1-7\n");
    EngineConfig settings = config(group);
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_EQ(smtp.messages().size(), 1u);
    EXPECT_THAT(engineLog(), HasSubstr("the server renumbered it"));
    // The group's mark is rewritten from the server's numbers, and the other line is kept.
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-1\nother.group: 1-7\n");
}

// vorpa.newsrc as a link to a news reader's own file: the pass moves the mark in that file, and
// the link stays a link, so that the reader and the engine go on sharing it.
TEST_F(EngineInnTest, MarksGoThroughALinkToTheReadersFile)
{
    const std::string group = freshGroup("linked");
    innServer().post(article(group, "match through a link"));
    std::filesystem::create_directory("reader");
    TempDir::writeFile("reader/newsrc", "other.group: 1-7\n");
    // The link's target is relative, and the check at the end expects that exact text back.
    std::filesystem::create_symlink("reader/newsrc", "vorpa.newsrc");
    EngineConfig settings = config(group);
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0);
    EXPECT_EQ(smtp.messages().size(), 1u);
    // The reader's existing line stays first, and the new group is added after it.
    EXPECT_EQ(TempDir::readFile("reader/newsrc"), "other.group: 1-7\n" + group + ": 1-1\n");
    ASSERT_TRUE(std::filesystem::is_symlink("vorpa.newsrc"));
    EXPECT_EQ(std::filesystem::read_symlink("vorpa.newsrc"), "reader/newsrc");
}

TEST_F(EngineInnTest, DryRunMailsNothingAndMovesNoMark)
{
    const std::string group = freshGroup("dryrun");
    innServer().post(article(group, "match in a dry run"));
    EngineConfig settings = config(group);
    settings.write();
    // No --once, yet the run ends by itself.
    const EngineResult result = runEngine({"--dry-run"});
    ASSERT_EQ(result.exitCode, 0);
    // The would-be mail is reported on standard output with article number, group and subject.
    EXPECT_THAT(result.out, HasSubstr("would mail article 1 of " + group + " \"match in a dry run\""));
    EXPECT_TRUE(smtp.messages().empty());
    // No marks file is written at all.
    EXPECT_FALSE(std::filesystem::exists("vorpa.newsrc"));
}

// A ~/.netrc entry for the host that the server refuses (here one meant for the mail server
// on the same machine) costs the login, not the reading.
TEST_F(EngineInnTest, RefusedLoginUpFrontReadsWithoutIt)
{
    const std::string group = freshGroup("refused-login");
    innServer().post(article(group, "match without a login"));
    TempDir::writeFile(".netrc", "machine 127.0.0.1 login nobody password wrong\n");
    EngineConfig settings = config(group);
    settings.write();
    ASSERT_EQ(runEngine({"--once"}).exitCode, 0) << engineLog();
    // The refusal is logged, yet the group is read and mailed and its mark moves.
    EXPECT_THAT(engineLog(), HasSubstr("the news server refused the login of ~/.netrc"));
    EXPECT_EQ(smtp.messages().size(), 1u) << engineLog();
    EXPECT_EQ(TempDir::readFile("vorpa.newsrc"), group + ": 1-1\n");
}

// An INN that keeps the reader's host in transit mode until MODE READER (it also feeds it), with
// the right login stored: the pass, --check and --list-groups each switch to reading before
// they log in, and each succeeds.
TEST_F(EngineInnTest, EveryWayInReadsWhereTheServerWantsModeReaderFirst)
{
    // A fixed group on its own INN instance, which holds the host in transit mode until MODE
    // READER.
    const std::string group = "vorpa.test.transit";
    InnServer transit({group}, InnServer::LocalClient::PeerUntilModeReader);
    transit.post(article(group, "match after MODE READER"));
    TempDir::writeFile(".netrc",
                       "machine 127.0.0.1 login " + transit.user() + " password " + transit.password() + "\n");
    // The file is readable by its owner alone.
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EngineConfig settings = config(group);
    settings.nntp = "127.0.0.1:" + std::to_string(transit.port());
    settings.write();

    // --check finds the group and its one article, and the login is not reported as wrong.
    const EngineResult check = runEngine({"--check", "config.txt"});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_THAT(check.out, HasSubstr("news: group " + group + " found, 1 article\n"));
    EXPECT_THAT(check.out, Not(HasSubstr("wrong user name or password")));

    // --list-groups writes the group list file, with the group name at a line start and a tab
    // after it.
    const EngineResult listing = runEngine({"--list-groups", "config.txt"});
    EXPECT_EQ(listing.exitCode, 0) << listing.err;
    EXPECT_THAT(TempDir::readFile("vorpa-groups.txt"), HasSubstr("\n" + group + "\t"));

    // Finally a normal pass, whose only mail must be the posted match.
    const EngineResult pass = runEngine({"--once"});
    EXPECT_EQ(pass.exitCode, 0) << engineLog();
    EXPECT_THAT(subjectsOf(smtp), ElementsAre(HasSubstr("match after MODE READER"))) << engineLog();
}

// nntps:// with the login from ~/.netrc.
struct TlsCase {
    // Row label; it also becomes part of the group name.
    const char *name;
    // Whether a ~/.netrc entry for localhost is written.
    bool netrc;
    // Whether that entry holds the server's real password or "wrong".
    bool rightPassword;
    // A piece of text the engine log must contain for this row.
    const char *logged;
};

class EngineTlsTest
    : public EngineInnTest
    , public ::testing::WithParamInterface<TlsCase> {};

TEST_P(EngineTlsTest, LogsInFromNetrc)
{
    const TlsCase &row = GetParam();
    const std::string group = freshGroup(std::string("tls-") + row.name);
    innServer().post(article(group, "match over TLS"));
    if (row.netrc) {
        TempDir::writeFile(".netrc", "machine localhost login " + innServer().user() + " password "
                                         + (row.rightPassword ? innServer().password() : "wrong") + "\n");
        // Others may read it: the engine says so, and reads it all the same.
        std::filesystem::permissions(".netrc", std::filesystem::perms::others_read, std::filesystem::perm_options::add);
    }
    EngineConfig settings = config(group);
    settings.nntp = "nntps://localhost:" + std::to_string(innServer().tlsPort());
    settings.write();
    const EngineResult result = runEngine(
        {"--once", "--ca-file", QString::fromStdString(innServer().caFile().string())});
    EXPECT_THAT(engineLog(),
                HasSubstr("connected to news server localhost:" + std::to_string(innServer().tlsPort()) + " (TLS)"));
    EXPECT_THAT(engineLog(), HasSubstr(row.logged));
    // The warning about a readable file appears exactly when the file exists, since it is widened
    // only then.
    EXPECT_EQ(engineLog().find("~/.netrc holds a password that group or others can read") != std::string::npos,
              row.netrc);
    // A mail and exit code 0 only with the right password. Otherwise no mail and exit code 1.
    EXPECT_EQ(smtp.messages().size(), row.netrc && row.rightPassword ? 1u : 0u) << engineLog();
    EXPECT_EQ(result.exitCode, row.netrc && row.rightPassword ? 0 : 1);
}

// Right login: one article mailed. Wrong password: reading refused with 481. No entry: the log
// says ~/.netrc has nothing for localhost.
INSTANTIATE_TEST_SUITE_P(Logins, EngineTlsTest,
                         ::testing::Values(TlsCase{"netrc_login", true, true, "1 mailed"},
                                           TlsCase{"wrong_password", true, false, "refused reading: 481"},
                                           TlsCase{"no_netrc_entry", false, false,
                                                   "nor ~/.netrc has one for localhost"}),
                         RowName());

TEST_F(EngineInnTest, NoCopyOfTheNewsPasswordStaysAfterTheLogin)
{
    // INN's TLS port serves only after AUTHINFO: the engine logs in with the password of
    // ~/.netrc, finds the match, and is held in its mail dialogue with the news session open.
    TempDir::writeFile(".netrc",
                       "machine localhost login " + innServer().user() + " password " + innServer().password() + "\n");
    // Owner-only permissions, so the readable-file warning does not come into play.
    std::filesystem::permissions(".netrc", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string group = freshGroup("password-in-memory");
    innServer().post(article(group, "match after a login"));
    // It reads the EHLO and answers nothing more.
    ScriptedLineServer mail({"S: 220 mail.example.test ESMTP", "C: EHLO"});
    EngineConfig settings = config(group);
    settings.nntp = "nntps://localhost:" + std::to_string(innServer().tlsPort());
    settings.smtp = "127.0.0.1:" + std::to_string(mail.port());
    settings.write();
    QProcess engine;
    prepareEngine(engine, {"--once", "--ca-file", QString::fromStdString(innServer().caFile().string())});
    engine.start();
    ASSERT_TRUE(engine.waitForStarted());
    // Once EHLO has been read, the engine has logged in to news and is stuck in the mail dialogue.
    ASSERT_TRUE(mail.waitForScript()) << engineLog();

    // Memory is read while the engine is still alive, before it is killed.
    const std::string memory = processMemory(engine.processId());
    engine.kill();
    ASSERT_TRUE(engine.waitForFinished(10000));
    // Empty memory would make both searches below pass for nothing.
    ASSERT_FALSE(memory.empty());
    // In the bytes it was sent as, and as Qt keeps text.
    const QString password = QString::fromStdString(innServer().password());
    // The password as UTF-16 code units, two bytes each, in the byte order the process holds them.
    const std::string utf16(reinterpret_cast<const char *>(password.utf16()), std::size_t(password.size()) * 2);
    EXPECT_EQ(memory.find(innServer().password()), std::string::npos);
    EXPECT_EQ(memory.find(utf16), std::string::npos);
}

// A pass over TLS without --ca-file: INN's self-signed certificate is refused in words in the
// log, and taken once the user trusts it for that server (vorpa-trust.txt).
TEST_F(EngineInnTest, PassTakesTheCertificateTheUserTrustsForTheServer)
{
    const std::string group = freshGroup("trusted-pass");
    innServer().post(article(group, "match over a trusted certificate"));
    TempDir::writeFile(".netrc",
                       "machine localhost login " + innServer().user() + " password " + innServer().password() + "\n");
    EngineConfig settings = config(group);
    settings.nntp = "nntps://localhost:" + std::to_string(innServer().tlsPort());
    settings.write();

    // Without --ca-file the self-signed certificate is refused. The pass exits 1, names the reason
    // in the log, and mails nothing.
    const EngineResult refused = runEngine({"--once"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(engineLog(), HasSubstr("the certificate of localhost:" + std::to_string(innServer().tlsPort())
                                       + " is self-signed, which no authority vouches for"));
    EXPECT_TRUE(smtp.messages().empty());

    TrustedCertificates trusted;
    // The fingerprint helper returns hex text, which is turned back into bytes before it is stored
    // for this host and port.
    trusted.trust("localhost", innServer().tlsPort(),
                  QByteArray::fromHex(QByteArray::fromStdString(TestCertificate::fingerprint(innServer().caFile()))));
    // save returns an empty optional when it succeeds, and it writes into the directory the engine
    // runs in.
    ASSERT_EQ(trusted.save(QDir::currentPath()), std::nullopt);
    // Same command as before, now passing with the trusted certificate.
    const EngineResult passed = runEngine({"--once"});
    EXPECT_EQ(passed.exitCode, 0) << engineLog();
    EXPECT_EQ(subjectsOf(smtp), std::vector<std::string>{"match over a trusted certificate"});
}

TEST_F(EngineInnTest, SecondStartAsksTheRunningEngineForAPassAndSigtermEndsIt)
{
    const std::string group = freshGroup("daemon");
    EngineConfig settings = config(group);
    // No pass at start, and a one-hour interval, so the only pass in this test is the one the
    // second start asks for.
    settings.connectAtStart = false;
    settings.unit = "Hours";
    settings.amount = "1";
    settings.write();
    QProcess daemon;
    // No arguments, so the engine keeps running instead of making one pass.
    prepareEngine(daemon, {});
    daemon.start();
    ASSERT_TRUE(daemon.waitForStarted());
    ASSERT_TRUE(waitForLog("vorpa-filter started"));
    // Posted after startup, so only a later pass can find it.
    innServer().post(article(group, "match for the second start"));

    // A second start with a 20-second limit. It hands the request to the running engine and exits
    // 0.
    const EngineResult second = runEngine({}, 20000);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_THAT(second.err, HasSubstr("makes a pass now"));
    ASSERT_TRUE(waitForLog("1 mailed")) << engineLog();
    EXPECT_EQ(smtp.messages().size(), 1u);
    // The first engine is still running after the pass it was asked for.
    EXPECT_EQ(daemon.state(), QProcess::Running);

    ::kill(pid_t(daemon.processId()), SIGTERM);
    ASSERT_TRUE(daemon.waitForFinished(10000));
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_THAT(engineLog(), HasSubstr("vorpa-filter stopped"));
}
