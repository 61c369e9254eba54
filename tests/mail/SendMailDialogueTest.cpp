// The SMTP dialogue against a scripted server: the exact lines the component sends and the
// exact events it raises.

#include "mail/SendMail.h"

#include "tests/mail/DialogueScript.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"

#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace std::literals;
using testing::Contains;
using testing::ElementsAreArray;
using testing::Not;

namespace {

TEST_P(SendMailDialogueTest, SendsExactlyTheScriptedLines)
{
    // Each row carries a name, a setup applied to the component, the whole dialogue script and the
    // exact list of events the recorder must hold at the end.
    const DialogueCase &row = GetParam();
    // The server plays the script's "S:" lines as replies and keeps every line the client sends,
    // so the test can compare them with the script's "C:" lines afterwards.
    ScriptedLineServer server(row.script);
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    row.setup(mail);
    mail.setAction(TMailAction::Send_Mail);
    // Without OnDone there is nothing to compare, so the test stops here rather than checking half
    // a dialogue.
    ASSERT_TRUE(recorder.waitForDone());
    // The component may close after OnDone; waiting for the server to see the close makes
    // receivedLines complete before it is read.
    server.waitForClose(5000);
    // The exact comparisons below fail on any stray line or event raised after OnDone, but only if
    // the event loop runs long enough for it to arrive.
    MailRecorder::runFor(50); // nothing more may follow
    // clientLines keeps only the script's "C:" lines without their prefix; ElementsAreArray
    // demands the same count and the same order, so an extra, missing or reordered line fails.
    EXPECT_THAT(server.receivedLines(), ElementsAreArray(clientLines(row.script)));
    // The expected events start with the shared host event and, for accepted mail, end with the
    // shared delivered list.
    EXPECT_THAT(recorder.events(), ElementsAreArray(row.events));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailDialogueTest,
    testing::Values(
        DialogueCase{"to_address_and_list_in_order",
                     [](SendMail &m) {
                         // RCPT order follows the fields: TO_Address first, then ListTo, Listcc
                         // and ListBcc, each in list order.
                         m.setTO_Address("bob@example.org");
                         // With a name, the To line takes the form "Name <address>"; a ListTo
                         // entry without a name is written as the bare address followed by ";".
                         m.setTO_Name("Bob");
                         m.setListTo({"carl@example.org"});
                         // An "address|name" entry splits at the bar: the address goes into RCPT,
                         // the name into the "cc:" header line.
                         m.setListcc({"dora@example.org|Dora"});
                         // A Bcc recipient gets its RCPT TO but no header line at all.
                         m.setListBcc({"eve@example.org|Eve"});
                         m.setSubject("Hello");
                         // Text_Size counts 25: "First line" (10) and "Second line" (11), each
                         // followed by CR LF (2), gives 10 + 2 + 11 + 2.
                         m.setMailText({"First line", "Second line"});
                     },
                     opening()
                         + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: RCPT TO:<carl@example.org>",
                                  "S: 250 ok", "C: RCPT TO:<dora@example.org>", "S: 250 ok",
                                  "C: RCPT TO:<eve@example.org>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                                  "C: From: Ann <ann@example.org>", "C: To: Bob <bob@example.org>",
                                  "C: To: carl@example.org;", "C: cc: Dora <dora@example.org>",
                                  "C: Subject: Hello  ", "C: Mime-Version: 1.0",
                                  "C: Content-Type: text/plain; charset=\"us-ascii\"", "C: ", "C: First line",
                                  "C: Second line", "C: "}
                         + closing,
                     std::vector<std::string>{host, "info Recipient_Sent bob@example.org",
                                              "info Recipient_Sent carl@example.org",
                                              "info Recipient_Sent dora@example.org",
                                              "info Recipient_Sent eve@example.org", "info Text_Size 25",
                                              "info Text_Progress 25"}
                         + delivered},
        DialogueCase{"first_recipient_from_cc_with_name",
                     [](SendMail &m) {
                         m.setFROM_Name("");
                         // The non-ASCII byte 0xF6 in the name makes the name go out as an
                         // ISO-8859-1 "Q" encoded word with "=F6"; with no TO_Address and no
                         // ListTo, the first RCPT comes from Listcc and the message has no To
                         // line.
                         m.setListcc({"dora@example.org|D\xf6rte", "fred@example.org"});
                     },
                     opening()
                         + Script{"C: RCPT TO:<dora@example.org>", "S: 250 ok", "C: RCPT TO:<fred@example.org>",
                                  "S: 250 ok", "C: DATA", "S: 354 go ahead", "C: From:  <ann@example.org>",
                                  "C: cc: =?ISO-8859-1?Q?D=F6rte?= <dora@example.org>", "C: cc: fred@example.org",
                                  "C: Mime-Version: 1.0", "C: Content-Type: text/plain; charset=\"us-ascii\"",
                                  "C: "}
                         + closing,
                     std::vector<std::string>{host, "info Recipient_Sent dora@example.org",
                                              "info Recipient_Sent fred@example.org"}
                         + delivered},
        DialogueCase{"bcc_only_names_nobody",
                     [](SendMail &m) { m.setListBcc({"gus@example.org|Gus"}); },
                     opening()
                         + Script{"C: RCPT TO:<gus@example.org>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                                  "C: From: Ann <ann@example.org>", "C: Mime-Version: 1.0",
                                  "C: Content-Type: text/plain; charset=\"us-ascii\"", "C: "}
                         + closing,
                     std::vector<std::string>{host, "info Recipient_Sent gus@example.org"} + delivered},
        DialogueCase{"refused_recipients_multi_line",
                     [](SendMail &m) { m.setListTo({"a@example.org", "b@example.org"}); },
                     opening()
                         + Script{"C: RCPT TO:<a@example.org>", "S: 550-no such user\r\n550 really not",
                                  "C: RCPT TO:<b@example.org>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                                  "C: From: Ann <ann@example.org>", "C: To: a@example.org;", "C: To: b@example.org;",
                                  "C: Mime-Version: 1.0", "C: Content-Type: text/plain; charset=\"us-ascii\"",
                                  "C: "}
                         + closing,
                     std::vector<std::string>{host, "info Recipient_Sent a@example.org",
                                              "info Recipient_Refused a@example.org",
                                              "info Recipient_Refused a@example.org",
                                              "info Recipient_Sent b@example.org"}
                         + delivered},
        DialogueCase{"every_recipient_refused",
                     [](SendMail &m) { m.setTO_Address("a@example.org"); },
                     opening()
                         + Script{"C: RCPT TO:<a@example.org>", "S: 550 no", "C: DATA", "S: 554 no valid recipients",
                                  "X: wait"},
                     {host, "info Recipient_Sent a@example.org", "info Recipient_Refused a@example.org",
                      "error Unexpected_Response Unexpected response: 554 no valid recipients", "done"}},
        DialogueCase{"eight_bit_text_quoted_printable_and_dots_doubled",
                     [](SendMail &m) {
                         // Any 8-bit byte in the text switches the charset to ISO-8859-1 and the
                         // body to quoted-printable.
                         m.setTO_Address("bob@example.org");
                         // In quoted-printable the text becomes one line with each line break as
                         // "=0D=0A", so ".x" never starts a line and no dot is doubled; Text_Size
                         // counts 4 + 2 + 1 + 2 + 2 + 2 = 13.
                         m.setMailText({"caf\xe9", ".", ".x"});
                         // The 300 'h' characters are split 51 + 58 + 58 + 58 + 58 + 17 = 300 over
                         // the six encoded words, and the later lines start with a blank as folded
                         // header lines.
                         m.setHeaders({"X-Tag: on", "X-Long: " + std::string(300, 'h')});
                     },
                     opening()
                         + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                                  "C: From: Ann <ann@example.org>", "C: To: bob@example.org;",
                                  "C: Mime-Version: 1.0", "C: Content-Type: text/plain; charset=\"ISO-8859-1\"",
                                  "C: Content-Transfer-Encoding: quoted-printable", "C: X-Tag: on  ",
                                  // A run too long to fold goes as encoded words, a line of 76 each.
                                  "C: X-Long: =?ISO-8859-1?Q?" + std::string(51, 'h') + "?=",
                                  "C:  =?ISO-8859-1?Q?" + std::string(58, 'h') + "?=",
                                  "C:  =?ISO-8859-1?Q?" + std::string(58, 'h') + "?=",
                                  "C:  =?ISO-8859-1?Q?" + std::string(58, 'h') + "?=",
                                  "C:  =?ISO-8859-1?Q?" + std::string(58, 'h') + "?=",
                                  "C:  =?ISO-8859-1?Q?" + std::string(17, 'h') + "?=  ", "C: ",
                                  "C: caf=E9=0D=0A.=0D=0A.x=0D=0A"}
                         + closing,
                     std::vector<std::string>{host, "info Recipient_Sent bob@example.org", "info Text_Size 13",
                                              "info Text_Progress 13"}
                         + delivered},
        DialogueCase{"plain_text_dots_doubled",
                     [](SendMail &m) {
                         // Without 8-bit bytes the text stays us-ascii and goes line by line.
                         m.setTO_Address("bob@example.org");
                         // Only a leading dot is doubled: "." becomes "..", ".hidden" becomes
                         // "..hidden", and "a.b" is kept; Text_Size counts the text before
                         // doubling: 1 + 2 + 7 + 2 + 3 + 2 = 17.
                         m.setMailText({".", ".hidden", "a.b"});
                     },
                     opening()
                         + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                                  "C: From: Ann <ann@example.org>", "C: To: bob@example.org;",
                                  "C: Mime-Version: 1.0", "C: Content-Type: text/plain; charset=\"us-ascii\"", "C: ",
                                  "C: ..", "C: ..hidden", "C: a.b", "C: "}
                         + closing,
                     std::vector<std::string>{host, "info Recipient_Sent bob@example.org", "info Text_Size 17",
                                              "info Text_Progress 17"}
                         + delivered},
        DialogueCase{"short_reply_lines",
                     [](SendMail &m) { m.setTO_Address("bob@example.org"); },
                     Script{"S: 220", "C: HELO " + localHostName(), "S: 2", "C: MAIL FROM:<ann@example.org>", "S: ",
                            "C: RCPT TO:<bob@example.org>", "S: 250", "C: DATA", "S: 354",
                            "C: From: Ann <ann@example.org>", "C: To: bob@example.org;", "C: Mime-Version: 1.0",
                            "C: Content-Type: text/plain; charset=\"us-ascii\"", "C: "}
                         + closing,
                     std::vector<std::string>{host, "info Recipient_Sent bob@example.org"} + delivered},
        DialogueCase{"server_closes_early",
                     [](SendMail &m) { m.setTO_Address("bob@example.org"); },
                     Script{"S: 220 ready", "C: HELO " + localHostName(), "X: close"},
                     {host, "info Server_Disconnected ", "error Prematurely_Disconnected Prematurely Disconnected",
                      "done"}},
        DialogueCase{"negative_greeting",
                     [](SendMail &m) { m.setTO_Address("bob@example.org"); },
                     Script{"S: 421 busy", "X: wait"},
                     {host, "error Unexpected_Response Unexpected response: 421 busy", "done"}},
        DialogueCase{"endless_reply_line",
                     [](SendMail &m) { m.setTO_Address("bob@example.org"); },
                     Script{"P: 220 " + std::string(5000, 'x'), "X: wait"},
                     {host, "error Unexpected_Response Unexpected response: 220 " + std::string(508, 'x'), "done"}},
        DialogueCase{"silent_server_times_out",
                     [](SendMail &m) {
                         // The script's one row keeps the server silent, so not even the greeting
                         // arrives.
                         m.setTO_Address("bob@example.org");
                         // With TimeoutReply set to 1, the wait for the greeting ends with the
                         // Timeout error, and OnDone still follows.
                         m.setTimeoutReply(1);
                     },
                     Script{"X: silent"},
                     {host, "error Timeout Reply timed out", "done"}}),
    RowName());

// The lines of a multipart message with its boundary, which is new for every message, written
// "BOUNDARY"; the boundary must be the component's text followed by 24 random letters and digits.
std::vector<std::string> withBoundaryNamed(std::vector<std::string> lines)
{
    // The closing quote after the boundary is not part of this prefix; the substr below strips it.
    const std::string typeLine = "Content-Type: multipart/mixed; boundary=\"";
    const auto type = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string &line) { return line.starts_with(typeLine); });
    // A message without a multipart Content-Type has no boundary, so the lines come back unchanged
    // and any dialogue can pass through this helper.
    if (type == lines.end())
        return lines;
    // The length is the line's length minus the prefix minus 1, for the closing quote.
    const std::string boundary = type->substr(typeLine.size(), type->size() - typeLine.size() - 1);
    // The expectation fails the test but does not stop the renaming, so a badly formed boundary is
    // reported and the line comparison still runs.
    EXPECT_TRUE(QRegularExpression("^==============ghyurgtfy573======___[0-9A-Za-z]{24}$")
                    .match(QString::fromStdString(boundary))
                    .hasMatch())
        << boundary;
    for (std::string &line : lines) {
        // The search resumes at the replacement; "BOUNDARY" cannot hold the boundary, which starts
        // with '=', so the loop never matches its own output and ends.
        for (auto at = line.find(boundary); at != std::string::npos; at = line.find(boundary, at))
            line.replace(at, boundary.size(), "BOUNDARY");
    }
    return lines;
}

// Each test gets a fresh SendMail, so no setting or remembered state carries from one test to the
// next.
class SendMailTest : public testing::Test {
protected:
    SendMail mail;
};

// Every kind of attachment part, line by line, with its progress reports; a missing file is
// reported and the rest of the message still goes out.
TEST_F(SendMailTest, AttachmentPartsLineByLine)
{
    // The attachment files below are written while dir lives and are gone when the test ends.
    TempDir dir;
    TempDir::writeFile("e1.txt", "");
    TempDir::writeFile("e2.txt", "");
    TempDir::writeFile("report.txt", "abc");
    // 57 bytes are exactly one full base64 line of 76 characters (57 / 3 * 4) without padding, and
    // 57 zero bytes encode to all 'A'.
    TempDir::writeFile("f57.bin", std::string(57, '\0'));
    TempDir::writeFile("e3.bin", "");
    // A single 0xFF byte encodes to "/w" plus two padding characters, "/w==".
    TempDir::writeFile("one.bin", "\xff");
    // The delimiter carries the name that withBoundaryNamed puts in place of the random boundary.
    const std::string b = "--BOUNDARY";
    // Every part, whatever its encoding, is declared as octet-stream with its file name.
    const std::string octets = "Content-Type: application/octet-stream; name=";
    ScriptedLineServer server(
        opening()
        + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go", "C: From: Ann <ann@example.org>",
                 "C: To: bob@example.org;", "C: Mime-Version: 1.0",
                 "C: Content-Type: multipart/mixed; boundary=\"BOUNDARY\"", "C: ",
                 // plain text, empty: the header alone
                 "C: " + b, "C: " + octets + "\"e1.txt\"", "C: Content-Disposition: attachment; filename=\"e1.txt\"",
                 "C: ",
                 // quoted-printable, empty: the header and one empty line
                 "C: " + b, "C: " + octets + "\"e2.txt\"", "C: Content-Transfer-Encoding: Quoted-Printable",
                 "C: Content-Disposition: attachment; filename=\"e2.txt\"", "C: Content-Description: Empty one",
                 "C: ", "C: ",
                 // uuencode
                 "C: " + b, "C: " + octets + "\"report.uue\"",
                 "C: Content-Disposition: attachment; filename=\"report.uue\"", "C: ", "C: " + std::string(61, '='),
                 "C: begin 666 report.txt", "C: #86)C", "C: ", "C: end",
                 // base64, 57 bytes: one full line
                 "C: " + b, "C: " + octets + "\"f57.bin\"", "C: Content-Transfer-Encoding: base64",
                 "C: Content-Disposition: attachment; filename=\"f57.bin\"", "C: ", "C: " + std::string(76, 'A'),
                 // base64, empty: no data line
                 "C: " + b, "C: " + octets + "\"e3.bin\"", "C: Content-Transfer-Encoding: base64",
                 "C: Content-Disposition: attachment; filename=\"e3.bin\"", "C: ",
                 // base64, one byte
                 "C: " + b, "C: " + octets + "\"one.bin\"", "C: Content-Transfer-Encoding: base64",
                 "C: Content-Disposition: attachment; filename=\"one.bin\"", "C: ", "C: /w==", "C: " + b + "--", "C: "}
        + closing);
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    // The fields left empty take the component's defaults; only the encoding, a description and
    // the path are given here.
    ASSERT_TRUE(mail.addTypedAttachment({{}, AttachmentEncoding::PlainText, {}, {}, {}, "e1.txt"}));
    // The description appears as a Content-Description line in this part only.
    ASSERT_TRUE(mail.addTypedAttachment({{}, AttachmentEncoding::QuotedPrintable, {}, {}, "Empty one", "e2.txt"}));
    // A uuencoded part is named report.uue in its headers, while its begin line keeps the file's
    // own name, report.txt.
    ASSERT_TRUE(mail.addTypedAttachment({{}, AttachmentEncoding::Uuencode, {}, {}, {}, "report.txt"}));
    ASSERT_TRUE(mail.addTypedAttachment({{}, AttachmentEncoding::Base64, {}, {}, {}, "f57.bin"}));
    ASSERT_TRUE(mail.addTypedAttachment({{}, AttachmentEncoding::Base64, {}, {}, {}, "e3.bin"}));
    // Pushing a path straight into Attachments gives an entry with no typed settings; its file
    // does not exist, so it raises Attachment_Failed, sends no part lines, and the next attachment
    // still follows.
    mail.Attachments().push_back("missing.bin");
    ASSERT_TRUE(mail.addTypedAttachment({{}, AttachmentEncoding::Base64, {}, {}, {}, "one.bin"}));
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    server.waitForClose(5000);
    // Both sides use the same script, so any difference in count, order or text of the part lines
    // fails.
    EXPECT_THAT(withBoundaryNamed(server.receivedLines()), ElementsAreArray(clientLines(server.script())));
    // Attachment_Size and Attachment_Progress appear only for the base64 parts, and the progress
    // values are checked exactly as the component reports them.
    EXPECT_THAT(recorder.events(), ElementsAreArray({host,
                                                     "info Recipient_Sent bob@example.org"s,
                                                     "info Attachment_Started e1.txt"s,
                                                     "info Attachment_Started e2.txt"s,
                                                     "info Attachment_Started report.txt"s,
                                                     "info Attachment_Started f57.bin"s,
                                                     "info Attachment_Size 57"s,
                                                     "info Attachment_Progress 57"s,
                                                     "info Attachment_Progress 60"s,
                                                     "info Attachment_Started e3.bin"s,
                                                     "info Attachment_Size 0"s,
                                                     "info Attachment_Progress 3"s,
                                                     "info Attachment_Started missing.bin"s,
                                                     "info Attachment_Failed missing.bin"s,
                                                     "info Attachment_Started one.bin"s,
                                                     "info Attachment_Size 1"s,
                                                     "info Attachment_Progress 3"s,
                                                     "info Mail_Accepted "s,
                                                     "info Server_Disconnected "s,
                                                     "done"s}));
}

// Reply_Received for every line, however the server's writes cut or merge them.
TEST_F(SendMailTest, RepliesAreWholeLinesWhateverTheReads)
{
    // The "P:" rows cut lines in the middle and merge several lines into one write, so the reader
    // has to join and split them by CR LF itself.
    ScriptedLineServer server({"P: 220-first\r\n220-sec", "P: ond\r\n22", "S: 0 last", "C: HELO " + localHostName(),
                               "P: 250 hel", "S: lo", "C: MAIL FROM:<ann@example.org>", "S: 421 bye", "X: wait"});
    // The recorder mode records Reply_Received for every server line, events that the default
    // recorder lists elsewhere do not contain.
    MailRecorder recorder(mail, MailRecorder::Record::WithoutData);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    // Each line appears once and whole, however it was written; HELO goes out only after "220
    // last", the line without a hyphen.
    EXPECT_THAT(recorder.events(),
                ElementsAreArray({host, "info Reply_Received 220-first"s, "info Reply_Received 220-second"s,
                                  "info Reply_Received 220 last"s, "info Reply_Received 250 hello"s,
                                  "info Reply_Received 421 bye"s,
                                  "error Unexpected_Response Unexpected response: 421 bye"s, "done"s}));
    // The server must have played its whole script, showing the component sent HELO and MAIL FROM
    // at the right points.
    EXPECT_TRUE(server.waitForScript());
}

TEST_F(SendMailTest, NoRecipientEndsWithoutConnecting)
{
    // The server's only line would greet a client, but none is expected to come.
    ScriptedLineServer server({"S: 220 ready"});
    MailRecorder recorder(mail);
    configure(mail, server);
    // The entry has a name but an empty address, so the message has no recipient at all.
    mail.setListTo({"|name only"});
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    // The error is raised before any connection, so not even the host event comes first.
    EXPECT_THAT(recorder.events(), ElementsAreArray({"error Mail_Destination_Error Mail Destination Error"s, "done"s}));
    EXPECT_EQ(server.connections(), 0);
}

// A row for a field value that must be refused before the component connects.
struct UnsafeCase {
    // The name RowName gives the test instance.
    const char *name;
    std::function<void(SendMail &)> setup;
    // The text expected after "error Unknown_Error " in the error event.
    std::string error;
};

class SendMailUnsafeFieldTest : public testing::TestWithParam<UnsafeCase> {};

// A text that would break the command or header line it goes into is refused before
// connecting, with a text that names it; the recipients are cleared as after any failure.
TEST_P(SendMailUnsafeFieldTest, RefusedBeforeConnecting)
{
    ScriptedLineServer server({"S: 220 ready"});
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    GetParam().setup(mail);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_THAT(recorder.events(), ElementsAreArray({"error Unknown_Error " + GetParam().error, "done"s}));
    EXPECT_EQ(server.connections(), 0);
    // TO_Address is set at the start of the test; reading it empty shows the failure cleared the
    // recipients.
    EXPECT_EQ(mail.TO_Address(), "");
}

// The length limits match a 253-character command line: "MAIL FROM:<" (11) + 241 + ">" (1), "RCPT
// TO:<" (9) + 243 + ">" (1), and "HELO " (5) + 248; the failing rows are one over, 230 + 12 = 242
// and 232 + 12 = 244.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailUnsafeFieldTest,
    testing::Values(
        UnsafeCase{"subject_crlf", [](SendMail &m) { m.setSubject("Hi\r\nBcc: all@example.org"); },
                   "Subject contains CR, LF or NUL"},
        UnsafeCase{"from_address_lf", [](SendMail &m) { m.setFROM_Address("a@b>\nRSET"); },
                   "FROM_Address contains CR, LF or NUL"},
        UnsafeCase{"from_name_cr", [](SendMail &m) { m.setFROM_Name("A\rB"); }, "FROM_Name contains CR, LF or NUL"},
        UnsafeCase{"to_name_nul", [](SendMail &m) { m.setTO_Name("A\0B"s); }, "TO_Name contains CR, LF or NUL"},
        UnsafeCase{"cc_line", [](SendMail &m) { m.setListcc({"ok@example.org", "x@y>\r\nDATA"}); },
                   "Listcc line 2 contains CR, LF or NUL"},
        UnsafeCase{"header_line", [](SendMail &m) { m.setHeaders({"X-A: 1\nX-B: 2"}); },
                   "Headers line 1 contains CR, LF or NUL"},
        UnsafeCase{"attachment_path", [](SendMail &m) { m.setAttachments({"a\r\nb"}); },
                   "Attachments line 1 contains CR, LF or NUL"},
        // A ">" would close the path and add parameters: MAIL FROM:<a@x> SIZE=1 BODY=8BITMIME>.
        UnsafeCase{"from_address_closing_bracket", [](SendMail &m) { m.setFROM_Address("a@x> SIZE=1 BODY=8BITMIME"); },
                   "FROM_Address holds an address with a blank, \"<\", \">\" or a control character"},
        UnsafeCase{"to_address_blank", [](SendMail &m) { m.setTO_Address("bob@example.org NOTIFY=NEVER"); },
                   "TO_Address holds an address with a blank, \"<\", \">\" or a control character"},
        UnsafeCase{"bcc_address_opening_bracket", [](SendMail &m) { m.setListBcc({"ok@x", "a<b@x|Name > ok"}); },
                   "ListBcc line 2 holds an address with a blank, \"<\", \">\" or a control character"},
        UnsafeCase{"to_list_tab", [](SendMail &m) { m.setListTo({"a\tb@x"}); },
                   "ListTo line 1 holds an address with a blank, \"<\", \">\" or a control character"},
        // Cut to the line's 253 characters, the command would lose its domain and ">".
        UnsafeCase{"sender_too_long", [](SendMail &m) { m.setFROM_Address(std::string(230, 'a') + "@example.org"); },
                   "FROM_Address holds an address longer than 241 characters"},
        UnsafeCase{"recipient_too_long",
                   [](SendMail &m) { m.setListcc({"ok@x", std::string(232, 'a') + "@example.org|Name"}); },
                   "Listcc line 2 holds an address longer than 243 characters"},
        // An empty line would end the header block and push the next header into the text.
        UnsafeCase{"header_empty", [](SendMail &m) { m.setHeaders({"X-A: 1", "", "X-B: 2"}); },
                   "Headers line 2 is not a header line \"NAME: value\""},
        UnsafeCase{"header_without_colon", [](SendMail &m) { m.setHeaders({"just text"}); },
                   "Headers line 1 is not a header line \"NAME: value\""},
        UnsafeCase{"header_name_with_blank", [](SendMail &m) { m.setHeaders({"Bad Name: x"}); },
                   "Headers line 1 is not a header line \"NAME: value\""},
        UnsafeCase{"header_without_name", [](SendMail &m) { m.setHeaders({": value"}); },
                   "Headers line 1 is not a header line \"NAME: value\""},
        UnsafeCase{"helo_name_with_a_blank", [](SendMail &m) { m.setHeloName("client.example.org MAIL"); },
                   "HeloName holds a blank, \"<\", \">\" or a control character"},
        UnsafeCase{"helo_name_too_long", [](SendMail &m) { m.setHeloName(std::string(249, 'a')); },
                   "HeloName is longer than 248 characters"},
        UnsafeCase{"owner_entity_with_attachments",
                   [](SendMail &m) {
                       // The error text names the combination of OwnerEntity and attachment lines,
                       // so both are set.
                       m.setOwnerEntity(true);
                       m.setAttachments({"file.bin"});
                   },
                   "OwnerEntity is set and Attachments has lines: the owner's entity is the whole message"}),
    RowName());

struct HeloCase {
    const char *name;
    std::function<void(SendMail &)> setup;
    // Only the HELO line the server reads is compared with this field.
    std::string helo; // the line the server must read
};

class SendMailHeloTest : public testing::TestWithParam<HeloCase> {};

// A server that refuses every recipient of a client whose HELO name is not fully qualified
// takes the message when the name is given or qualified.
TEST_P(SendMailHeloTest, AServerThatWantsAQualifiedNameTakesTheMessage)
{
    const HeloCase &row = GetParam();
    // The script's "H:" and "Q:" rows are judged by the server against the HELO name; "D:" stands
    // for the message text, whatever it is.
    ScriptedLineServer server({"S: 220 ready", "H: 250 hello", "C: MAIL FROM:<ann@example.org>", "S: 250 ok",
                               "Q: 250 ok", "C: DATA", "S: 354 go ahead", "D:", "S: 250 queued", "C: QUIT",
                               "S: 221 bye", "X: close"});
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    row.setup(mail);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    // Guards front() below against an empty list when the component sent nothing.
    ASSERT_FALSE(server.receivedLines().empty());
    // HELO must be the first line the client sends.
    EXPECT_EQ(server.receivedLines().front(), row.helo);
    EXPECT_THAT(recorder.events(), Not(Contains("info Recipient_Refused bob@example.org")));
    // MailSent must be true once the server accepted the message.
    EXPECT_TRUE(mail.MailSent());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailHeloTest,
    testing::Values(
        HeloCase{"given_name", [](SendMail &m) { m.setHeloName("client.example.org"); }, "HELO client.example.org"},
        HeloCase{"given_address_literal", [](SendMail &m) { m.setHeloName("[192.0.2.7]"); }, "HELO [192.0.2.7]"},
        HeloCase{"qualified", [](SendMail &m) { m.setQualifiedHelo(true); }, "HELO " + qualifiedHeloName()},
        HeloCase{"given_name_before_the_qualified_one",
                 [](SendMail &m) {
                     m.setQualifiedHelo(true);
                     // The given HeloName wins even though QualifiedHelo was set first.
                     m.setHeloName("client.example.org");
                 },
                 "HELO client.example.org"}),
    RowName());

TEST_F(SendMailTest, RefusedConnectionIsReported)
{
    // The server is made and destroyed in the inner block, so its port is closed and likely still
    // free when the component connects.
    int port = 0;
    {
        ScriptedLineServer closed({}); // a port that was free a moment ago
        port = closed.port();
    }
    MailRecorder recorder(mail);
    // configure is not used here: the address and port are set by hand to the closed port.
    mail.setSMTP_Server("127.0.0.1");
    mail.setSMTP_Port(std::uint16_t(port));
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    // Connection_Refused comes without the host event, which the other tests show only after a
    // connection.
    EXPECT_THAT(recorder.events(), ElementsAreArray({"error Connection_Refused Connection Refused"s, "done"s}));
}

TEST_F(SendMailTest, SecondSendMailWhileBusyIsReportedOnce)
{
    // The second Script holds the end of the dialogue; the server expects a single send.
    ScriptedLineServer server(opening()
                              + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go", "D:"}
                              + Script{"S: 250 queued", "C: QUIT", "S: 221 bye", "X: close"});
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    // Right after setAction the property reads None again, so the second call sees the send still
    // running, not a stored action.
    EXPECT_EQ(mail.Action(), TMailAction::None);
    // The send in progress is not disturbed by this call; it only raises Send_Busy.
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    // Running on shows that no second OnDone follows for the refused call.
    MailRecorder::runFor(100);
    // Send_Busy is raised at once, inside the second call, so it comes before every event of the
    // running send.
    EXPECT_EQ(recorder.events().front(), "info Send_Busy ");
    EXPECT_EQ(recorder.doneCount(), 1);
    EXPECT_TRUE(mail.MailSent());
    // After a successful send TO_Address is kept, unlike after a failure or a cancel.
    EXPECT_EQ(mail.TO_Address(), "bob@example.org");
}

// A cancel from an event handler in the middle of the message: nothing more goes out, no "."
// and no error, one OnDone, and the recipients are cleared.
TEST_F(SendMailTest, CancelFromEventHandlerStopsTheMessage)
{
    ScriptedLineServer server(opening()
                              + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: RCPT TO:<cc@example.org>",
                                       "S: 250 ok", "C: DATA", "S: 354 go", "X: wait"});
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    mail.setListcc({"cc@example.org"});
    mail.setMailText({"text that never goes out"});
    // The handler sets this flag after it cancels.
    bool cancelled = false;
    int reportedAfterCancel = 0;
    // This handler replaces the info events the recorder would see, which is why its list ends up
    // holding "done" alone.
    mail.setOnMailInfo([&](SendMail *sender, SendMailInfo info, std::string) {
        // Adding the bool counts every info event raised after the cancel.
        reportedAfterCancel += cancelled;
        // Text_Size is raised after DATA was accepted and before any text line is written, so
        // cancelling here must stop the text.
        if (info == SendMailInfo::Text_Size) {
            sender->setAction(TMailAction::Cancel_SendMail);
            cancelled = true;
        }
    });
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    ASSERT_TRUE(server.waitForClose(5000));
    MailRecorder::runFor(50);
    EXPECT_EQ(recorder.events(), std::vector<std::string>{"done"});
    EXPECT_EQ(reportedAfterCancel, 0); // not even Data_Sent
    const auto lines = server.receivedLines();
    EXPECT_THAT(lines, Not(Contains("text that never goes out")));
    // No final "." went out, so the server never took the message.
    EXPECT_THAT(lines, Not(Contains(".")));
    // A cancel is kept as the last error without raising any error event.
    EXPECT_EQ(mail.lastMailError(), SendMailError::Cancelled);
    EXPECT_TRUE(mail.ListTo().empty());
    EXPECT_TRUE(mail.Listcc().empty());
    EXPECT_EQ(mail.TO_Address(), "");
    // The text survives the cancel; only the recipients are cleared.
    EXPECT_EQ(mail.MailText().size(), 1u);
}

// The server resets or closes the connection while the message is going out: one error, in
// the events the row names, one OnDone, and nothing more is sent or reported.
struct LostConnectionCase {
    const char *name;
    // After the "X: " prefix, it names what the server does to the connection.
    const char *action; // the server's X: row
    // The sequence must appear in the events without gaps, at any position.
    std::vector<std::string> ending; // consecutive events before "done"
};

class SendMailLostConnectionTest
    : public SendMailTest
    , public testing::WithParamInterface<LostConnectionCase> {};

TEST_P(SendMailLostConnectionTest, DuringTheMessageEndsTheSendOnce)
{
    const LostConnectionCase &row = GetParam();
    ScriptedLineServer server(opening()
                              + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go",
                                       "C: From: Ann <ann@example.org>", std::string("X: ") + row.action});
    TempDir dir;
    // 8 MiB (8 << 20) cannot be written in one go, so the connection is lost while the attachment
    // is still going out.
    TempDir::writeFile("big.bin", std::string(8 << 20, 'b'));
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    mail.setAttachments({"big.bin"});
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    MailRecorder::runFor(200);
    const auto &events = recorder.events();
    const std::vector<std::string> opened = {host, "info Recipient_Sent bob@example.org",
                                             "info Attachment_Started big.bin"};
    // Guards the fixed slicing below: at least the opening events, the row's ending and "done".
    ASSERT_GE(events.size(), opened.size() + row.ending.size() + 1);
    EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3), opened);
    // std::search finds the ending as a consecutive run anywhere in the events.
    EXPECT_NE(std::search(events.begin(), events.end(), row.ending.begin(), row.ending.end()), events.end());
    const auto isError = [](const std::string &event) { return event.starts_with("error "); };
    // Exactly one error, so the loss is not reported twice, for example once by the reader and
    // once by the writer.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), isError), 1);
    EXPECT_EQ(events.back(), "done");
    EXPECT_EQ(recorder.doneCount(), 1);
    EXPECT_FALSE(mail.MailSent());
    // The server got less than the attachment's size, so the component stopped writing after the
    // loss.
    EXPECT_LT(server.received().size(), std::size_t(8 << 20));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailLostConnectionTest,
    testing::Values(LostConnectionCase{"reset", "reset", {"error Connection_Reset Connection reset by remote side"}},
                    LostConnectionCase{
                        "half_close",
                        "half-close",
                        {"info Server_Disconnected ", "error Prematurely_Disconnected Prematurely Disconnected"}}),
    RowName());

// A host name is looked up (localhost, which /etc/hosts answers) and the address found serves
// every later send, also after SMTP_Server is written empty and the sockets library unloaded.
TEST_F(SendMailTest, ServerNameIsLookedUpOnceAndRemembered)
{
    const Script dialogue = opening()
                            + Script{"C: RCPT TO:<bob@example.org>",
                                     "S: 250 ok",
                                     "C: DATA",
                                     "S: 354 go",
                                     "D:",
                                     "S: 250 queued",
                                     "C: QUIT",
                                     "S: 221 bye",
                                     "X: close"};
    ScriptedLineServer first(dialogue);
    MailRecorder recorder(mail);
    configure(mail, first);
    mail.setSMTP_Server("localhost");
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_THAT(recorder.events(), ElementsAreArray({"info Resolving_Host localhost"s, "info Host_Resolved 127.0.0.1"s,
                                                     host, "info Recipient_Sent bob@example.org"s,
                                                     "info Mail_Accepted "s, "info Server_Disconnected "s, "done"s}));

    ScriptedLineServer second(dialogue);
    recorder.clear();
    // An empty server name makes the next send use the address remembered from the lookup, with no
    // new Resolving_Host.
    mail.setSMTP_Server("");
    mail.setSMTP_Port(second.port());
    mail.setTO_Address("bob@example.org");
    // Clearing ListTo removes bob from the first send, so the second send names him once.
    mail.ListTo().clear();
    // Reading false here and true after the send shows the sockets library is started again when
    // needed.
    mail.setWinsockStarted(false);
    EXPECT_FALSE(mail.WinsockStarted());
    mail.setVersion("9.9");
    // The write is ignored: Version reads "1.0" whatever is written.
    EXPECT_EQ(mail.Version(), "1.0");
    mail.setAction(TMailAction::Send_Mail);
    // The done count survives clear(), so the second send's OnDone is the second one.
    ASSERT_TRUE(recorder.waitForDone(2));
    EXPECT_THAT(recorder.events(), ElementsAreArray({host, "info Recipient_Sent bob@example.org"s,
                                                     "info Mail_Accepted "s, "info Server_Disconnected "s, "done"s}));
    EXPECT_TRUE(mail.WinsockStarted());
    // The second server saw exactly one connection, to the remembered address and the new port.
    EXPECT_EQ(second.connections(), 1);
}

TEST_F(SendMailTest, UnresolvableNameIsReported)
{
    MailRecorder recorder(mail);
    // Longer than a host name may be: refused without asking any name server.
    mail.setSMTP_Server(std::string(70, 'h'));
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_THAT(recorder.events(),
                ElementsAreArray({"info Resolving_Host " + std::string(70, 'h'),
                                  "error Address_Resolution_Error Address resolution error"s, "done"s}));
}

// A server that stops reading in the middle of the message: once the socket has taken nothing
// for TimeoutReply seconds the send ends with Timeout instead of waiting for ever.
TEST_F(SendMailTest, StalledServerTimesOutWhileTheMessageGoesOut)
{
    ScriptedLineServer server(
        opening() + Script{"C: RCPT TO:<bob@example.org>", "S: 250 ok", "C: DATA", "S: 354 go", "X: stall"});
    TempDir dir;
    // 48 MiB (48 << 20) is far more than the socket can hold, so writes back up once the server
    // stops reading.
    TempDir::writeFile("big.bin", std::string(48 << 20, 'b'));
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTimeoutReply(1);
    mail.setTO_Address("bob@example.org");
    mail.setAttachments({"big.bin"});
    mail.setAction(TMailAction::Send_Mail);
    // The bound of 30000 leaves room to fill the socket before the one-second timeout can start.
    ASSERT_TRUE(recorder.waitForDone(1, 30000));
    const auto &events = recorder.events();
    const auto isError = [](const std::string &event) { return event.starts_with("error "); };
    // Exactly one error: the timeout, with no second error from closing the stalled connection.
    EXPECT_EQ(std::count_if(events.begin(), events.end(), isError), 1);
    EXPECT_THAT(events, Contains("error Timeout Reply timed out"));
    EXPECT_EQ(events.back(), "done");
    EXPECT_FALSE(mail.MailSent());
}

// With KeepConnectionOpen the next send goes on on the same connection without HELO, and a
// later close of the idle connection gives Server_Disconnected and one more OnDone.
TEST_F(SendMailTest, KeptConnectionCarriesTheNextSend)
{
    const Script rcpt = {"C: RCPT TO:<bob@example.org>", "S: 250 ok"};
    const Script message = {"C: DATA", "S: 354 go", "D:", "S: 250 queued"};
    // The second send starts with MAIL FROM on the open connection, with no greeting or HELO, and
    // carries two RCPTs for bob.
    ScriptedLineServer server(opening() + rcpt + message + Script{"C: MAIL FROM:<ann@example.org>", "S: 250 ok"} + rcpt
                              + rcpt + message + Script{"X: close"});
    // This recorder mode records Reply_Received, so the replies of the second send can be checked.
    MailRecorder recorder(mail, MailRecorder::Record::WithoutData);
    configure(mail, server);
    mail.setKeepConnectionOpen(true);
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1));
    EXPECT_TRUE(mail.MailSent());
    recorder.clear();
    // TO_Address is still set: it goes into ListTo once more, so bob is named twice.
    mail.setAction(TMailAction::Send_Mail);
    // The count includes the first send's OnDone: 3 means the second send's OnDone plus the one
    // for the idle close.
    ASSERT_TRUE(recorder.waitForDone(3));
    EXPECT_EQ(recorder.events(),
              (std::vector<std::string>{"info Reply_Received  ", "info Reply_Received 250 ok",
                                        "info Recipient_Sent bob@example.org", "info Reply_Received 250 ok",
                                        "info Recipient_Sent bob@example.org", "info Reply_Received 250 ok",
                                        "info Reply_Received 354 go", "info Reply_Received 250 queued",
                                        "info Mail_Accepted ", "done", "info Server_Disconnected ", "done"}));
    // Both sends went over the single connection.
    EXPECT_EQ(server.connections(), 1);
    const auto lines = server.receivedLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "HELO " + localHostName()), 1);
    // One To line for the first message and two for the second, where bob is named twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "To: bob@example.org;"), 1 + 2);
}

} // namespace
