// Delivery to a real SMTP server (Debian's aiosmtpd), with what it received taken apart by an
// independent MIME parser (Python's email package).

#include "mail/SendMail.h"

#include "tests/support/AiosmtpdServer.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/support/Words.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <tuple>
#include <utility>

using namespace std::literals;
using testing::ElementsAre;

namespace {

// Draws from a Mersenne Twister seeded with `seed`, so a given size and seed always give the same
// bytes. Keeping the low 8 bits of each draw reaches every byte value, NUL and high-bit bytes
// included. A size of 0 gives an empty string.
std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = char(random() & 0xff);
    return bytes;
}

// Each test gets its own server, temporary directory and component. Members are built in
// declaration order and destroyed in reverse, so `mail` goes before `dir` and `server`.
class SendMailDeliveryTest : public testing::Test {
protected:
    // Sends what the test set up and returns the one message the server saved.
    std::filesystem::path deliver()
    {
        // The recorder is made before the send starts, so its events and waitForDone cover this
        // send.
        MailRecorder recorder(mail);
        // Only the fixture's local server is reached, on the port it reports.
        mail.setSMTP_Server("127.0.0.1");
        mail.setSMTP_Port(server.port());
        mail.setTimeoutReply(30);
        // Starting the send comes after every setter, here and in each test's own setup.
        mail.setAction(TMailAction::Send_Mail);
        // These are EXPECTs, not ASSERTs, so a send that does not finish still runs the server
        // checks below and reports them too.
        EXPECT_TRUE(recorder.waitForDone(1, 60000));
        EXPECT_TRUE(mail.MailSent());
        // MailSent can be true while an error or an Attachment_Failed event was reported, so each
        // recorded event is checked on its own.
        for (const std::string &event : recorder.events()) {
            EXPECT_FALSE(event.starts_with("error ") || event.starts_with("info Attachment_Failed")) << event;
        }
        // Exactly one saved message is expected. An empty path comes back when there is none,
        // which ArrivesAsGiven stops on before reading it.
        const auto messages = server.messages();
        EXPECT_EQ(messages.size(), 1u);
        return messages.empty() ? std::filesystem::path() : messages.front();
    }

    SendMailDeliveryTest() { mail.setFROM_Address("ann@example.org"); }

    AiosmtpdServer server;
    TempDir dir;
    SendMail mail;
};

TEST_F(SendMailDeliveryTest, HeadersAndTextDecodeToWhatWasGiven)
{
    // Names and the subject hold 8-bit bytes, so they can only arrive as given if the component
    // encodes them in the headers.
    mail.setFROM_Name("Ren\xe9 M\xfcller");
    mail.setTO_Address("bob@example.org");
    mail.setTO_Name("Bob");
    mail.setListTo({"carl@example.org"});
    mail.setListcc({"dora@example.org|D\xf6rte Sch\xf6n", "fred@example.org"});
    mail.setListBcc({"eve@example.org|Eve"});
    mail.setSubject("Gr\xfc\xdf"
                    "e aus K\xf6ln? _=x");
    mail.setHeaders({"X-Note: caf\xe9 au lait", "X-Plain: value"});
    // The lines hold a lone ".", which must not end the DATA, and "=3D", which must not be read as
    // an escape. There is also a 201-byte line ending in an 8-bit byte, longer than one encoded
    // line, and an empty last line.
    mail.setMailText({"Bonjour \xe0 tous,", ".", "=3D stays literal", std::string(200, 'w') + "\xe9", ""});

    const ParsedMessage message = parseMessage(deliver());
    EXPECT_THAT(message.header("From"), ElementsAre("Ren\xe9 M\xfcller <ann@example.org>"));
    // The ListTo entry arrives as a second To value, bare and followed by ";".
    EXPECT_THAT(message.header("To"), ElementsAre("Bob <bob@example.org>", "carl@example.org;"));
    EXPECT_THAT(message.header("cc"), ElementsAre("D\xf6rte Sch\xf6n <dora@example.org>", "fred@example.org"));
    // The subject and the extra header lines get two spaces after their value.
    EXPECT_THAT(message.header("Subject"), ElementsAre("Gr\xfc\xdf"
                                                       "e aus K\xf6ln? _=x  "));
    EXPECT_THAT(message.header("X-Note"), ElementsAre("caf\xe9 au lait  "));
    EXPECT_THAT(message.header("X-Plain"), ElementsAre("value  "));
    // The line that ends the quoted-printable text is the body's last line break.
    EXPECT_EQ(message.body,
              "Bonjour \xe0 tous,\r\n.\r\n=3D stays literal\r\n" + std::string(200, 'w') + "\xe9\r\n\r\n\r\n");
    // The envelope lists To, ListTo, cc and Bcc in that order. Eve appears only here; no header
    // check covers her.
    EXPECT_THAT(AiosmtpdServer::envelope(server.messages().front()),
                ElementsAre("MAIL FROM ann@example.org", "RCPT TO bob@example.org", "RCPT TO carl@example.org",
                            "RCPT TO dora@example.org", "RCPT TO fred@example.org", "RCPT TO eve@example.org"));
}

// `a` is taken by value, so the copy grows and the caller's lists stay as they were.
StringList operator+(StringList a, const StringList &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Where the message arrives as it was meant only if no line end is bare and no line too long:
// the raw bytes the server received.
void expectWireLines(const std::string &raw)
{
    // Each line's length is counted from lineStart up to its CR, leaving out the CR LF, so 998
    // plus the line end makes 1000 bytes.
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] == '\r') {
            // A CR must be followed at once by LF. A CR as the last byte fails too.
            ASSERT_TRUE(at + 1 < raw.size() && raw[at + 1] == '\n') << "bare CR at " << at;
            EXPECT_LE(at - lineStart, 998u) << "line at " << lineStart;
            // `++at` steps onto the LF, and the next line starts after it; the loop's own `++at`
            // then moves past the LF. For "ab\r\ncd", the CR at 2 gives a length of 2, and
            // lineStart becomes 4.
            lineStart = ++at + 1;
        } else {
            // Any LF reached here was not preceded by CR, because paired LFs are skipped over at
            // the CR.
            ASSERT_NE(raw[at], '\n') << "bare LF at " << at;
        }
    }
}

using Address = ParsedMessage::Address;

// One row of ArrivesAsGiven. `name` names the test, `files` are written first, `setup` configures
// the component and `check` judges the parsed message and its raw file.
struct IntactCase {
    const char *name;
    std::function<void(SendMail &)> setup; // the files of `files` are in the working directory
    std::function<void(const ParsedMessage &, const std::filesystem::path &message)> check;
    std::vector<std::pair<std::string, std::string>> files; // name, content
};

// The fixture is joined with a row parameter, so every row gets a fresh server and component.
class SendMailIntactTest
    : public SendMailDeliveryTest
    , public testing::WithParamInterface<IntactCase> {};

// Texts that must arrive intact: whatever the fields, the text and the files hold, Python's
// email package reads back what was given, and no line on the wire has a bare CR or LF or is
// longer than 998 characters.
TEST_P(SendMailIntactTest, ArrivesAsGiven)
{
    // Files are written before setup, since rows attach them by name only.
    for (const auto &[name, content] : GetParam().files)
        TempDir::writeFile(name, content);
    mail.setTO_Address("bob@example.org");
    // Setup runs after the default To address, so a row such as longest_addresses can replace it.
    GetParam().setup(mail);
    const std::filesystem::path message = deliver();
    // Stops the row when nothing was saved, so neither reader below is handed an empty path.
    ASSERT_FALSE(message.empty());
    expectWireLines(TempDir::readFile(message));
    GetParam().check(parseMessage(message), message);
}

// A first line with a bare LF and a lone dot, then lines shaped like SMTP commands. The check
// requires all of it in the body and only the two real envelope entries.
const std::string smuggled = "x\n.\r\nMAIL FROM:<evil@example.org>\r\nRCPT TO:<victim@example.org>\r\nDATA\r\n"
                             "forged\r\n.";
// A part as a reader would have taken it when the boundary was one fixed text.
const std::string oldBoundary = "--==============ghyurgtfy573======___";
// Lines shaped like a MIME part between delimiters built on oldBoundary. The row requires them to
// stay plain body text.
const StringList forgedPart = {oldBoundary,
                               "Content-Type: application/octet-stream; name=\"invoice.exe\"",
                               "Content-Transfer-Encoding: base64",
                               "",
                               "TVqQAAMAAAAEAAAA",
                               oldBoundary + "--"};

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailIntactTest,
    testing::Values(
        IntactCase{"smuggled_commands_in_text",
                   [](SendMail &m) { m.setMailText({smuggled, "text\r.\r\nQUIT", "end"}); },
                   [](const ParsedMessage &message, const std::filesystem::path &path) {
                       // The line that ends the quoted-printable text is the body's last line break.
                       EXPECT_EQ(message.body, smuggled + "\r\ntext\r.\r\nQUIT\r\nend\r\n\r\n");
                       EXPECT_THAT(AiosmtpdServer::envelope(path),
                                   ElementsAre("MAIL FROM ann@example.org", "RCPT TO bob@example.org"));
                   },
                   {}},
        // Fed text goes as it is given, but for its line ends.
        IntactCase{"fed_text_with_bare_line_ends",
                   [](SendMail &m) {
                       // `mutable` keeps `fed` between calls. std::exchange returns the old value
                       // and sets it to true, so `data` is replaced only on the first call and
                       // left as the component passed it afterwards.
                       m.setOnFeedData([fed = false](SendMail *, std::string &data) mutable {
                           if (!std::exchange(fed, true))
                               data = "a\n.\nb\r.\rc\r";
                       });
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       // Traced: "a\n.\nb\r.\rc\r" gives a, ".", b, "." and c, each ending in CR
                       // LF. Bare LF and bare CR both become CR LF, and the lone dots survive.
                       EXPECT_EQ(message.body, "a\r\n.\r\nb\r\n.\r\nc\r\n");
                   },
                   {}},
        IntactCase{"plain_attachment_with_bare_line_ends",
                   [](SendMail &m) {
                       // The last field is the file read from disk; the first is the attachment's
                       // name.
                       ASSERT_TRUE(m.addTypedAttachment(
                           {"lf.txt", AttachmentEncoding::PlainText, "text/plain", {}, {}, "lf.txt"}));
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       ASSERT_EQ(message.parts.size(), 1u);
                       // The bare LF becomes CR LF, the existing CR LF is not doubled, and no line
                       // break is added after "two".
                       EXPECT_EQ(message.parts[0].data, "one\r\n.\r\ntwo");
                   },
                   {{"lf.txt", "one\n.\r\ntwo"}}},
        // The text holds what the old fixed boundary would have made a part.
        IntactCase{"forged_part_in_text",
                   [](SendMail &m) {
                       // Attaching real.bin makes the message multipart, so a boundary is in play
                       // next to the forged lines.
                       m.setMailText(StringList{"See below."} + forgedPart + StringList{"Bye."});
                       m.setAttachments({"real.bin"});
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       std::string forged;
                       for (const std::string &line : forgedPart)
                           forged += line + "\r\n";
                       // Each forged line comes back as body text with CR LF, and exactly one part
                       // exists, holding real.bin's content.
                       EXPECT_EQ(message.body, "See below.\r\n" + forged + "Bye.\r\n");
                       ASSERT_EQ(message.parts.size(), 1u);
                       EXPECT_EQ(message.parts[0].fileName, "real.bin");
                       EXPECT_EQ(message.parts[0].data, "real");
                   },
                   {{"real.bin", "real"}}},
        IntactCase{"text_line_over_998",
                   [](SendMail &m) { m.setMailText({std::string(1500, 'a'), "." + std::string(998, 'b')}); },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       // The 1500-byte line is over 998, so it must be encoded, yet the charset
                       // stays us-ascii because every byte is ASCII. The line starting "." must
                       // arrive without an extra dot.
                       EXPECT_EQ(message.body, std::string(1500, 'a') + "\r\n." + std::string(998, 'b') + "\r\n\r\n");
                       EXPECT_THAT(message.header("Content-Type"), ElementsAre("text/plain; charset=\"us-ascii\""));
                   },
                   {}},
        IntactCase{"nul_before_eight_bit",
                   [](SendMail &m) { m.setMailText({"a\0b"s, "caf\xe9"}); },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       // The NUL comes first and the 8-bit byte later; the NUL must come through,
                       // and the later byte still decides the charset.
                       EXPECT_EQ(message.body, "a\0b\r\ncaf\xe9\r\n\r\n"s);
                       EXPECT_THAT(message.header("Content-Type"), ElementsAre("text/plain; charset=\"ISO-8859-1\""));
                   },
                   {}},
        IntactCase{"utf8_text_in_its_own_charset",
                   [](SendMail &m) {
                       // The declared charset shows in Content-Type, and the bytes must pass
                       // unchanged.
                       m.setTextCharset("UTF-8");
                       m.setMailText({"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82",
                                      "\xe2\x82\xac \xe2\x80\x93 \xe2\x80\x9cx\xe2\x80\x9d"});
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       EXPECT_EQ(message.body, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\r\n\xe2\x82\xac "
                                               "\xe2\x80\x93 \xe2\x80\x9cx\xe2\x80\x9d\r\n\r\n");
                       EXPECT_THAT(message.header("Content-Type"), ElementsAre("text/plain; charset=\"UTF-8\""));
                   },
                   {}},
        IntactCase{"names_with_specials",
                   [](SendMail &m) {
                       // Commas, parentheses, quotes, a backslash, angle brackets, ";" and "@" in
                       // names. Each name must be quoted or encoded for the parser to split name
                       // from address.
                       m.setFROM_Name("Example, Ltd. (HR)");
                       m.setTO_Name("Smith, John");
                       m.setListcc({"carl@example.org|\"Q\" \\ <x>; y@z", "dora@example.org|M\xfcller, D\xf6rte",
                                    "eve@example.org|Eve Plain"});
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       // Five addresses in order; each name must come back exact and bound to its
                       // own address.
                       EXPECT_THAT(message.addresses,
                                   ElementsAre(Address{"From", "Example, Ltd. (HR)", "ann@example.org"},
                                               Address{"To", "Smith, John", "bob@example.org"},
                                               Address{"cc", "\"Q\" \\ <x>; y@z", "carl@example.org"},
                                               Address{"cc", "M\xfcller, D\xf6rte", "dora@example.org"},
                                               Address{"cc", "Eve Plain", "eve@example.org"}));
                   },
                   {}},
        // Long names fold; the address is never lost.
        IntactCase{"long_names",
                   [](SendMail &m) {
                       // A 400-byte name with no blank gives no place to break between words.
                       m.setFROM_Name(words("Annemarie", 60));
                       m.setTO_Name(std::string(400, 'B'));
                       m.setListcc({"carl@example.org|" + words("K\xf6ln,", 100)});
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       EXPECT_THAT(message.addresses,
                                   ElementsAre(Address{"From", words("Annemarie", 60), "ann@example.org"},
                                               Address{"To", std::string(400, 'B'), "bob@example.org"},
                                               Address{"cc", words("K\xf6ln,", 100), "carl@example.org"}));
                   },
                   {}},
        IntactCase{"long_subject_and_headers",
                   [](SendMail &m) {
                       // The subject and three extra headers are each longer than fits on one
                       // line.
                       m.setSubject(words("Gr\xfc\xdf"
                                          "e",
                                          120));
                       m.setHeaders({"X-Token: " + std::string(400, 'h'), "X-Words: " + words("plain", 100),
                                     "X-Tight:" + std::string(300, 't'), "X-Flag:on"});
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       EXPECT_THAT(message.header("Subject"), ElementsAre(words("Gr\xfc\xdf"
                                                                                "e",
                                                                                120)
                                                                          + "  "));
                       EXPECT_THAT(message.header("X-Token"), ElementsAre(std::string(400, 'h') + "  "));
                       EXPECT_THAT(message.header("X-Words"), ElementsAre(words("plain", 100) + "  "));
                       // Without a blank after the colon: as it is while it fits, else encoded.
                       EXPECT_THAT(message.header("X-Tight"), ElementsAre(std::string(300, 't') + "  "));
                       // "X-Flag:on" fits and has no blank after the colon; it is the one value
                       // expected without the two-space tail the others get.
                       EXPECT_THAT(message.header("X-Flag"), ElementsAre("on"));
                   },
                   {}},
        // The given name in both parameters, whatever it holds; descriptions as header words.
        IntactCase{"attachment_names_and_descriptions",
                   [](SendMail &m) {
                       // Five attachments are all read from given.txt. Their names hold quotes,
                       // text shaped like another filename parameter, 8-bit bytes and a 255-byte
                       // run, with one uuencoded.
                       for (const auto &[name, description, encoding] :
                            std::vector<std::tuple<std::string, std::string, AttachmentEncoding>>{
                                {"my \"q\".txt", "quotes", AttachmentEncoding::Base64},
                                {"evil\"; filename=\"x.exe", "", AttachmentEncoding::QuotedPrintable},
                                {"caf\xe9 cr\xe8me.txt", "Caf\xe9 notes, 50\x80", AttachmentEncoding::PlainText},
                                {std::string(255, '\xe9'), words("long", 50), AttachmentEncoding::Base64},
                                {"r\xe9sum\xe9.doc", {}, AttachmentEncoding::Uuencode}})
                           ASSERT_TRUE(m.addTypedAttachment({name, encoding, {}, {}, description, "given.txt"}));
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &) {
                       ASSERT_EQ(message.parts.size(), 5u);
                       const std::string names[] = {"my \"q\".txt", "evil\"; filename=\"x.exe", "caf\xe9 cr\xe8me.txt",
                                                    std::string(255, '\xe9'), "r\xe9sum\xe9.uue"};
                       const std::string descriptions[] = {"quotes", "", "Caf\xe9 notes, 50\x80", words("long", 50),
                                                           ""};
                       for (std::size_t i = 0; i < 5; ++i) {
                           SCOPED_TRACE(i);
                           EXPECT_EQ(message.parts[i].fileName, names[i]);
                           // Both the filename and the name parameter must decode to the given
                           // name.
                           EXPECT_EQ(message.parts[i].name, names[i]);
                           EXPECT_EQ(message.parts[i].description, descriptions[i]);
                           EXPECT_EQ(message.parts[i].data, "given");
                       }
                   },
                   {{"given.txt", "given"}}},
        IntactCase{"longest_addresses",
                   [](SendMail &m) {
                       // The addresses are 229 + 12 = 241 and 231 + 12 = 243 bytes long. The From
                       // address has no name, so its parsed name is "".
                       m.setFROM_Address(std::string(229, 'f') + "@example.org");
                       m.setTO_Address(std::string(231, 't') + "@example.org");
                       m.setTO_Name("To");
                   },
                   [](const ParsedMessage &message, const std::filesystem::path &path) {
                       EXPECT_THAT(AiosmtpdServer::envelope(path),
                                   ElementsAre("MAIL FROM " + std::string(229, 'f') + "@example.org",
                                               "RCPT TO " + std::string(231, 't') + "@example.org"));
                       EXPECT_THAT(message.addresses,
                                   ElementsAre(Address{"From", "", std::string(229, 'f') + "@example.org"},
                                               Address{"To", "To", std::string(231, 't') + "@example.org"}));
                   },
                   {}}),
    RowName());

struct FileCase {
    std::string name;
    std::string content;
};

// Sizes 0 to 3 give remainders 0, 1, 2 and 0 over groups of three bytes. 57 bytes make exactly 76
// base64 characters, 2280 is 40 times that, and 2281 is one byte past. Each seed equals the size,
// so the content can be reproduced.
std::vector<FileCase> sampleFiles()
{
    std::vector<FileCase> files;
    for (const std::size_t size : {0u, 1u, 2u, 3u, 57u, 2280u, 2281u})
        files.push_back({"f" + std::to_string(size) + ".bin", randomBytes(size, unsigned(size))});
    // Dot lines in several forms, ending in a lone "." with no line break.
    files.push_back({"dots.txt", ".\r\n.\r\n..\r\n.x\r\n."});
    // 3 << 20 is 3 MiB of random bytes.
    files.push_back({"random.bin", randomBytes(3 << 20, 99)});
    return files;
}

class SendMailEncodingTest
    : public SendMailDeliveryTest
    , public testing::WithParamInterface<AttachmentEncoding> {};

// Every file, in every encoding the caller may choose (and in the automatic choice), arrives
// byte for byte.
TEST_P(SendMailEncodingTest, EveryFileArrivesIntact)
{
    const auto files = sampleFiles();
    for (const FileCase &file : files) {
        TempDir::writeFile(file.name, file.content);
        // Unlike the row test, the full path inside the temporary directory is given.
        ASSERT_TRUE(mail.addTypedAttachment({file.name, GetParam(), {}, {}, {}, (dir.path() / file.name).string()}));
    }
    mail.setTO_Address("bob@example.org");
    mail.setMailText({"See the files."});

    const ParsedMessage message = parseMessage(deliver());
    EXPECT_EQ(message.body, "See the files.\r\n"); // the last line break belongs to the boundary
    ASSERT_EQ(message.parts.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        // Sizes are compared first for a readable failure; the content check uses == inside
        // EXPECT_TRUE, so megabytes of bytes are not printed.
        EXPECT_EQ(message.parts[i].data.size(), files[i].content.size());
        EXPECT_TRUE(message.parts[i].data == files[i].content);
        // rfind('.') finds the extension every sample name has: "f0.bin" becomes "f0.uue" and
        // "dots.txt" becomes "dots.uue".
        EXPECT_EQ(message.parts[i].fileName, GetParam() == AttachmentEncoding::Uuencode
                                                 ? files[i].name.substr(0, files[i].name.rfind('.')) + ".uue"
                                                 : files[i].name);
    }
}

// NotChosen leaves the encoding to the component; the name generator maps it, through default, to
// "automatic".
INSTANTIATE_TEST_SUITE_P(Encodings, SendMailEncodingTest,
                         testing::Values(AttachmentEncoding::Base64, AttachmentEncoding::QuotedPrintable,
                                         AttachmentEncoding::Uuencode, AttachmentEncoding::NotChosen),
                         [](const testing::TestParamInfo<AttachmentEncoding> &row) {
                             switch (row.param) {
                             case AttachmentEncoding::Base64:
                                 return "base64"s;
                             case AttachmentEncoding::QuotedPrintable:
                                 return "quoted_printable"s;
                             case AttachmentEncoding::Uuencode:
                                 return "uuencode"s;
                             default:
                                 return "automatic"s;
                             }
                         });

// Plain text carries a file whose lines end in CR LF and that does not end in a line break;
// an untyped attachment goes out as base64 under its file name.
TEST_F(SendMailDeliveryTest, PlainAndUntypedAttachmentsArriveIntact)
{
    // CR LF lines, a lone dot line and an empty line, with no line break after "last line".
    const std::string text = "first line\r\n.\r\n\r\nlast line";
    TempDir::writeFile("notes.txt", text);
    const std::string binary = randomBytes(4000, 5);
    TempDir::writeFile("data.bin", binary);
    ASSERT_TRUE(mail.addTypedAttachment({"notes.txt", AttachmentEncoding::PlainText, "text/plain", "inline",
                                         "Some notes", (dir.path() / "notes.txt").string()}));
    // The untyped file is put straight into the attachment list, with no encoding or type given.
    mail.Attachments().push_back((dir.path() / "data.bin").string());
    mail.setTO_Address("bob@example.org");

    const ParsedMessage message = parseMessage(deliver());
    ASSERT_EQ(message.parts.size(), 2u);
    // The typed part comes first and the untyped one second.
    EXPECT_EQ(message.parts[0].contentType, "text/plain");
    EXPECT_EQ(message.parts[0].data, text);
    EXPECT_EQ(message.parts[1].contentType, "application/octet-stream");
    EXPECT_EQ(message.parts[1].fileName, "data.bin");
    EXPECT_EQ(message.parts[1].transferEncoding, "base64");
    EXPECT_TRUE(message.parts[1].data == binary);
}

// Where no owner follows each line, base64 goes out in blocks: the file still arrives whole.
TEST_F(SendMailDeliveryTest, UnreportedLinesStillCarryTheFile)
{
    // 1 MiB and 5 bytes, seed 11, so the size is not a round number of blocks.
    const std::string binary = randomBytes((1 << 20) + 5, 11);
    TempDir::writeFile("data.bin", binary);
    mail.Attachments().push_back((dir.path() / "data.bin").string());
    mail.setTO_Address("bob@example.org");
    // These two kinds of info are not reported to the owner.
    mail.setUnreportedInfo({SendMailInfo::Data_Sent, SendMailInfo::Attachment_Progress});

    const ParsedMessage message = parseMessage(deliver());
    ASSERT_EQ(message.parts.size(), 1u);
    EXPECT_TRUE(message.parts[0].data == binary);
}

class SendMailChangedAttachmentTest
    : public SendMailDeliveryTest
    , public testing::WithParamInterface<bool> {};

// A file truncated once its part has begun: the component reports Attachment_Failed and the
// owner decides. An owner that cancels there gets nothing delivered, since the message never
// ends with "."; one that goes on gets the rest of the message, the next file whole.
TEST_P(SendMailChangedAttachmentTest, OwnerDecidesOnAttachmentFailed)
{
    // true makes the owner cancel on the failure; false lets the send go on.
    const bool cancel = GetParam();
    const std::string first = randomBytes(1 << 20, 3);
    const std::string second = randomBytes(5000, 4);
    TempDir::writeFile("first.bin", first);
    TempDir::writeFile("second.bin", second);
    const std::string firstPath = (dir.path() / "first.bin").string();
    mail.setAttachments({firstPath, (dir.path() / "second.bin").string()});
    mail.setTO_Address("bob@example.org");
    // deliver() is not used here, so its setup is repeated; the outcome of cancelling differs from
    // what deliver() expects.
    mail.setSMTP_Server("127.0.0.1");
    mail.setSMTP_Port(server.port());
    mail.setFROM_Address("ann@example.org");
    MailRecorder recorder(mail);
    std::vector<std::string> failed;
    mail.setOnMailInfo([&](SendMail *sender, SendMailInfo info, std::string text) {
        // Only the first file has this size, 1 << 20 against 5000, so only it is cut, to half,
        // after its size was reported.
        if (info == SendMailInfo::Attachment_Size && text == std::to_string(first.size()))
            std::filesystem::resize_file(firstPath, first.size() / 2);
        if (info == SendMailInfo::Attachment_Failed) {
            // The info text is the file's path, which is the expected list's only entry.
            failed.push_back(text);
            if (cancel)
                sender->setAction(TMailAction::Cancel_SendMail);
        }
    });
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1, 60000));
    EXPECT_EQ(failed, std::vector<std::string>{firstPath});
    // Traced: cancelling leaves MailSent false, and going on leaves it true.
    EXPECT_EQ(mail.MailSent(), !cancel);
    if (cancel) {
        // Gives the server 200 ms to save anything before checking that it saved nothing.
        MailRecorder::runFor(200); // the server would have saved it by now
        EXPECT_TRUE(server.messages().empty());
        return;
    }
    ASSERT_EQ(server.messages().size(), 1u);
    const ParsedMessage message = parseMessage(server.messages().front());
    ASSERT_EQ(message.parts.size(), 2u);
    // The first part carries less than the original file, and the second must be whole.
    EXPECT_LT(message.parts[0].data.size(), first.size());
    EXPECT_TRUE(message.parts[1].data == second);
}

// testing::Bool gives false then true, named goes_on and cancels.
INSTANTIATE_TEST_SUITE_P(Owner, SendMailChangedAttachmentTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &row) { return row.param ? "cancels"s : "goes_on"s; });

} // namespace
