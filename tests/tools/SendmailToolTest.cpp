// vorpa-sendmail as a user or a script runs it: flags, --events output, exit status.

#include "tests/mail/DialogueScript.h"
#include "tests/support/AiosmtpdServer.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/Python.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"
#include "tests/tools/SendmailProcess.h"
#include "tools/ContentTypeGuess.h"
#include "tools/EventText.h"
#include "tools/SendmailOptions.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace std::literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// One run drives every message-building flag against an aiosmtpd server and checks each layer that
// comes out: the SMTP envelope, the decoded header fields, the body and four attachments. "--text
// -" takes the body from standard input, which runTool's second argument supplies.
TEST(SendmailToolTest, DeliversEveryKindOfAttachment)
{
    AiosmtpdServer server;
    TempDir dir;
    // The s suffix makes a std::string that keeps the embedded NUL and the 0xff after it; a plain
    // char literal would end at the NUL and the base64 round trip would test only part of the
    // bytes.
    TempDir::writeFile("photo.bin", "\x89PNG\r\n\x1a\n\0\xff"s);
    // The CRLF inside this file must come back unchanged from both the plain part and the
    // uuencoded part, so neither encoding may double or strip line ends.
    TempDir::writeFile("notes.txt", "line one\r\nline two");
    // Bare LF line ends, which quoted-printable must carry through unchanged.
    TempDir::writeFile("table.csv", "a;b\nc;d\n");
    // Options such as --encoding, --content-type, --disposition, --description and --name apply to
    // the --attach just before them, as the name_before_attach usage row requires. notes.txt is
    // attached twice, once plain and once uuencoded, and so becomes parts 1 and 3.
    const ToolResult result = runTool(toArguments({"--server",
                                                   "127.0.0.1",
                                                   "--port",
                                                   std::to_string(server.port()),
                                                   "--from",
                                                   "ann@example.org",
                                                   "--from-name",
                                                   "Ann Example",
                                                   "--to",
                                                   "bob@example.org|Bob Smith",
                                                   "--to",
                                                   "carl@example.org",
                                                   "--cc",
                                                   "dora@example.org|D\xc3\xb6rte",
                                                   "--bcc",
                                                   "eve@example.org",
                                                   "--subject",
                                                   "Gr\xc3\xbc\xc3\x9f"
                                                   "e",
                                                   "--header",
                                                   "X-Mailer-Test: yes",
                                                   "--text",
                                                   "-",
                                                   "--attach",
                                                   "photo.bin",
                                                   "--encoding",
                                                   "base64",
                                                   "--content-type",
                                                   "image/png",
                                                   "--attach",
                                                   "notes.txt",
                                                   "--encoding",
                                                   "plain",
                                                   "--content-type",
                                                   "text/plain",
                                                   "--disposition",
                                                   "inline",
                                                   "--description",
                                                   "Notes",
                                                   "--attach",
                                                   "table.csv",
                                                   "--encoding",
                                                   "quoted-printable",
                                                   "--name",
                                                   "data.csv",
                                                   "--attach",
                                                   "notes.txt",
                                                   "--encoding",
                                                   "uuencode"}),
                                      "Hello,\nsee attached.\n");
    // ASSERT stops the test here, so the later checks never read a run that failed; the tool's
    // stderr is streamed into the failure report.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "Message accepted by 127.0.0.1\n");
    EXPECT_EQ(result.err, "");

    ASSERT_EQ(server.messages().size(), 1u);
    // Envelope recipients follow the command line: both --to addresses in order, then --cc, then
    // --bcc.
    EXPECT_THAT(AiosmtpdServer::envelope(server.messages()[0]),
                ElementsAre("MAIL FROM ann@example.org", "RCPT TO bob@example.org", "RCPT TO carl@example.org",
                            "RCPT TO dora@example.org", "RCPT TO eve@example.org"));
    const ParsedMessage message = parseMessage(server.messages()[0]);
    EXPECT_THAT(message.header("From"), ElementsAre("Ann Example <ann@example.org>"));
    // The "address|Name" form is split at the bar into the address and its display name; an
    // address without a bar keeps no display name.
    EXPECT_THAT(message.header("To"), ElementsAre("Bob Smith <bob@example.org>", "carl@example.org;"));
    // The display name is given as UTF-8 two-byte sequences and comes back one byte per character,
    // in ISO-8859-1. The not_latin1 usage row shows -S refusing text that ISO-8859-1 cannot write.
    EXPECT_THAT(message.header("cc"), ElementsAre("D\xf6rte <dora@example.org>"));
    // The subject was given as UTF-8 and is expected in its single-byte ISO-8859-1 form, like the
    // cc name above.
    EXPECT_THAT(message.header("Subject"), ElementsAre("Gr\xfc\xdf"
                                                       "e  "));
    EXPECT_THAT(message.header("X-Mailer-Test"), ElementsAre("yes  "));
    // The LF line ends from standard input arrive as CRLF in the body.
    EXPECT_EQ(message.body, "Hello,\r\nsee attached.\r\n");
    ASSERT_EQ(message.parts.size(), 4u);
    EXPECT_EQ(message.parts[0].contentType, "image/png");
    EXPECT_EQ(message.parts[0].data, "\x89PNG\r\n\x1a\n\0\xff"s);
    EXPECT_EQ(message.parts[1].data, "line one\r\nline two");
    // Part 2 was attached from table.csv, so the name a client shows comes from --name alone.
    EXPECT_EQ(message.parts[2].fileName, "data.csv"); // --name, what mail clients show
    EXPECT_EQ(message.parts[2].contentType, "text/csv") << "guessed from the name";
    EXPECT_EQ(message.parts[2].data, "a;b\nc;d\n");
    // A uuencoded part is offered under the file's base name with the extension .uue; the test of
    // UTF-8 paths below shows the same rename.
    EXPECT_EQ(message.parts[3].fileName, "notes.uue");
    EXPECT_EQ(message.parts[3].data, "line one\r\nline two");
}

// A file's own name is decoded as the system decodes file names: one that ISO-8859-1 can
// write goes as ISO-8859-1, any other as UTF-8, each labelled as what it is.
TEST(SendmailToolTest, NamesFromUtf8PathsArriveAsTheyWereWritten)
{
    // writeFile calls below use bare names, so they land in the temporary folder that TempDir dir
    // sets up for this test.
    AiosmtpdServer server;
    TempDir dir;
    // A UTF-8 file name whose characters ISO-8859-1 can all write.
    const std::string western = "caf\xc3\xa9 r\xc3\xa9sum\xc3\xa9.txt";
    // A UTF-8 file name that ISO-8859-1 cannot write.
    const std::string cyrillic = "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.txt";
    TempDir::writeFile(western, "one");
    TempDir::writeFile(cyrillic, "two");
    // --encoding follows the second -a only, so the first file goes with the default encoding and
    // the second is uuencoded.
    const ToolResult result = runTool(
        toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f", "ann@example.org", "-t",
                     "bob@example.org", "-a", western, "-a", cyrillic, "--encoding", "uuencode"}));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ASSERT_EQ(server.messages().size(), 1u);
    // Python's email package reads the delivered file independently of parseMessage. get_filename
    // decodes the RFC 2231 parameter, and each attachment name is written as UTF-8 on its own
    // line. The message's path is passed as the script's first argument.
    const std::string names = runPython(
        "import email, email.policy, sys\n"
        "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=email.policy.default)\n"
        "for part in m.iter_attachments():\n"
        "    sys.stdout.buffer.write(part.get_filename().encode('utf-8') + b'\\n')\n",
        {}, {QString::fromStdString(server.messages()[0].string())});
    // The first name comes back as the exact UTF-8 written to disk, so the ISO-8859-1 label
    // round-trips; the second name takes the .uue ending.
    EXPECT_EQ(names, western + "\n" + "\xd0\xbe\xd1\x82\xd1\x87\xd1\x91\xd1\x82.uue\n");
    // The raw file is read to check the wire form as well as the decoded names.
    const std::string message = TempDir::readFile(server.messages()[0]);
    // The RFC 2231 extended parameter: charset, an empty language, then the name percent-encoded
    // one byte per character, with the blank as %20.
    EXPECT_THAT(message, HasSubstr("filename*=ISO-8859-1''caf%E9%20r%E9sum%E9.txt"));
    // Inside the uuencoded data the begin line carries the file's name as raw UTF-8 with mode 666,
    // while the MIME name above ends in .uue.
    EXPECT_THAT(message, HasSubstr("begin 666 " + cyrillic + "\r\n"));
}

// An address beyond ASCII reaches a server that offers SMTPUTF8 as the UTF-8 it was given, in
// the envelope and in the header; a server that does not offer it gets nothing.
TEST(SendmailToolTest, AddressesBeyondAsciiNeedSmtpUtf8)
{
    // The same send runs once against a server that offers SMTPUTF8 and once against one that does
    // not.
    for (const bool offered : {true, false}) {
        AiosmtpdOptions options;
        options.smtpUtf8 = offered;
        AiosmtpdServer server(options);
        const ToolResult result = runTool(toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f",
                                                       "ann@example.org", "-t", "j\xc3\xb6rg@example.org"}));
        // Without SMTPUTF8 the tool exits 1 before any message reaches the server. Its report
        // shows the address with the non-ASCII character as one escaped byte, \xf6, the form
        // escapeEventText gives any byte outside printable ASCII.
        if (!offered) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.err, "vorpa-sendmail: SMTPUTF8 not offered by 127.0.0.1, which the address "
                                  "j\\xf6rg@example.org needs\n");
            EXPECT_TRUE(server.messages().empty());
            // Skip the delivery checks, which hold only when SMTPUTF8 was offered.
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ASSERT_EQ(server.messages().size(), 1u);
        // The envelope file is ISO-8859-1: the server read the address as "jörg".
        EXPECT_THAT(AiosmtpdServer::envelope(server.messages()[0]), testing::Contains("RCPT TO j\xf6rg@example.org"));
        // The whole file is decoded as UTF-8 first, so the To field is parsed from the text the
        // tool wrote rather than from an encoded-word.
        const std::string to = runPython(
            "import email, email.policy, sys\n"
            "text = open(sys.argv[1], 'rb').read().decode('utf-8')\n" // RFC 6532: the header is UTF-8
            "m = email.message_from_string(text, policy=email.policy.default)\n"
            "sys.stdout.buffer.write(m['To'].addresses[0].addr_spec.encode('utf-8'))\n",
            {}, {QString::fromStdString(server.messages()[0].string())});
        // The bytes that come back equal the UTF-8 given on the command line.
        EXPECT_EQ(to, "j\xc3\xb6rg@example.org");
    }
}

// The script alternates what the server sends (S:) with what it expects the client to send (C:).
// The 550 reply carries a tab and the byte 0xe9, so escaping is seen in both the event stream and
// the error line.
TEST(SendmailToolTest, EventsAreOneLineEachWithEscapes)
{
    ScriptedLineServer server({"S: 220 ready", "C: HELO " + qualifiedHeloName(), "S: 250 hi",
                               "C: MAIL FROM:<a@example.org>", "S: 550 sender\trejected \xe9", "X: wait"});
    // With --events, standard output carries the event stream in place of the "Message accepted"
    // line.
    const ToolResult result = runTool(toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f",
                                                   "a@example.org", "-t", "b@example.org", "--events"}));
    EXPECT_EQ(result.exitCode, 1);
    // Each event is one line of level, event name and text. CR and LF in sent commands appear as
    // \r\n, so no event can span two lines. The failure shows up both as a Reply_Received event
    // and as an error event, and the stream ends with "done".
    EXPECT_EQ(result.out, "info Server_Connected 127.0.0.1\n"
                          "info Reply_Received 220 ready\n"
                          "info Data_Sent HELO "
                              + qualifiedHeloName()
                              + "\\r\\n\n"
                                "info Reply_Received 250 hi\n"
                                "info Data_Sent MAIL FROM:<a@example.org>\\r\\n\n"
                                "info Reply_Received 550 sender\\trejected \\xe9\n"
                                "error Unexpected_Response Unexpected response: 550 sender\\trejected \\xe9\n"
                                "done\n");
    // Standard error repeats the escaped reply and names the command it answered.
    EXPECT_EQ(
        result.err,
        "vorpa-sendmail: Unexpected response: 550 sender\\trejected \\xe9 (the reply to MAIL FROM:<a@example.org>)\n");
}

// A reply that would set the terminal's title and clear its screen reaches the user's terminal
// only as text.
TEST(SendmailToolTest, TheResultLineEscapesTheServersText)
{
    // The greeting holds ESC and BEL control bytes and one byte above 0x7f. Each must reach stderr
    // as a \x escape so the terminal never interprets it.
    ScriptedLineServer server({"S: 554 \x1b]0;owned\x07\x1b[2Jgo away\x9b", "X: wait"});
    const ToolResult result = runTool(toArguments(
        {"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f", "a@example.org", "-t", "b@example.org"}));
    // A refused greeting gives exit 1 with nothing on standard output.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // "(the server's greeting)" tells the user the refusal came before any command was sent.
    EXPECT_EQ(
        result.err,
        "vorpa-sendmail: Unexpected response: 554 \\x1b]0;owned\\x07\\x1b[2Jgo away\\x9b (the server's greeting)\n");
}

TEST(SendmailToolTest, RefusedConnectionFailsWithItsText)
{
    // The inner block lets the listener close before the tool runs, so the port it was given
    // refuses connections.
    int port = 0;
    {
        ScriptedLineServer closed({});
        port = closed.port();
    }
    const ToolResult result = runTool(
        toArguments({"-s", "127.0.0.1", "-p", std::to_string(port), "-f", "a@example.org", "-t", "b@example.org"}));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // The whole report is the socket layer's own text after the program-name prefix.
    EXPECT_EQ(result.err, "vorpa-sendmail: Connection Refused\n");
}

// A sockets library that cannot be loaded keeps its report's own text, and the tool names the
// file it tried: a module beside the program comes first.
TEST(SendmailToolTest, ASocketsLibraryThatCannotBeLoadedIsNamed)
{
    // The program is copied into a temporary folder next to a file named wsock32.so that is not a
    // library, so the module beside the program is the one the tool tries first.
    TempDir dir;
    // canonical resolves any symlinks in the temporary path, so the path built here matches the
    // absolute path the tool prints at 235.
    const std::filesystem::path folder = std::filesystem::canonical(dir.path());
    std::filesystem::copy_file(VORPA_SENDMAIL_PROGRAM, folder / "vorpa-sendmail");
    TempDir::writeFile("wsock32.so", "not a library");
    // No -p is given, because the failure to load the sockets library happens before any
    // connection. The last argument makes runTool start the copied program instead of the built
    // one.
    const ToolResult result = runTool(toArguments({"-s", "127.0.0.1", "-f", "a@example.org", "-t", "b@example.org"}),
                                      {}, {}, QProcessEnvironment::systemEnvironment(),
                                      QString::fromStdString((folder / "vorpa-sendmail").string()));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    // The first line keeps the library report's own text unchanged; the second names the file the
    // tool tried, with the same canonical path.
    EXPECT_EQ(result.err, "vorpa-sendmail: Winsock not initiliazed\n"
                          "vorpa-sendmail: the sockets library tried was "
                              + (folder / "wsock32.so").string() + "\n");
}

// One refused command line: name labels the row through RowName, arguments go straight to
// parseSendmailOptions, and message is the expected error after escaping.
struct UsageCase {
    const char *name;
    std::vector<std::string> arguments;
    std::string message;
};

class SendmailUsageTest : public testing::TestWithParam<UsageCase> {};

// Shared start of every --header refusal; each row adds the offending value in quotes, and
// UsageErrorsAndHelp reuses it for the tool's stderr.
const std::string headerWanted =
    "--header wants \"NAME: VALUE\", NAME of printable ASCII without blanks or colons, not ";

// The message as the tool prints it, escaped.
TEST_P(SendmailUsageTest, RefusesWithAMessage)
{
    // The parser reports usage errors by throwing std::invalid_argument; returning normally fails
    // the row, and any other exception type escapes the catch and errors the test.
    try {
        parseSendmailOptions(GetParam().arguments);
        FAIL() << "accepted";
    } catch (const std::invalid_argument &error) {
        // Escaping makes rows with control bytes comparable. The 8-bit header row expects \xf6 for
        // a UTF-8 input, so the value is converted to ISO-8859-1 before it is quoted.
        EXPECT_EQ(escapeEventText(error.what()), GetParam().message);
    }
}

// Several rows lack --server or --from yet get their own option's error, such as bad_port or the
// helo rows, so a bad value is reported before a required option is found missing. --password is
// not an option at all, and the OAuth2 rows refuse plain SMTP even to 127.0.0.1.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendmailUsageTest,
    testing::Values(
        UsageCase{"no_server", {"-f", "a@b", "-t", "c@d"}, "--server is missing"},
        UsageCase{"no_sender", {"-s", "h", "-t", "c@d"}, "--from is missing"},
        UsageCase{"helo_name_with_a_blank",
                  {"--helo", "client.example.org MAIL"},
                  "--helo holds a blank, \"<\", \">\" or a control character"},
        UsageCase{"empty_helo_name", {"--helo", ""}, "--helo wants a name, not an empty text"},
        UsageCase{"no_recipient", {"-s", "h", "-f", "a@b"}, "no recipient: give --to, --cc or --bcc"},
        UsageCase{"bad_port", {"--port", "70000"}, "--port wants a number from 1 to 65535, not \"70000\""},
        UsageCase{"missing_value", {"-s"}, "-s wants a value"},
        UsageCase{"name_before_attach", {"--name", "x"}, "--name belongs after an --attach"},
        UsageCase{"bad_encoding",
                  {"-a", "f", "--encoding", "rot13"},
                  "--encoding wants auto, base64, quoted-printable, plain or uuencode, not \"rot13\""},
        UsageCase{"not_latin1", {"-S", "\xe2\x82\xac"}, "-S holds a character that ISO-8859-1 cannot write"},
        UsageCase{"unknown", {"--frmo", "a"}, "unknown option \"--frmo\" (see --help)"},
        UsageCase{"server_with_five_numbers",
                  {"-s", "1.2.3.4.5"},
                  "--server wants a host name or a dotted IPv4 address, not \"1.2.3.4.5\""},
        UsageCase{"server_address_with_a_letter_after_it",
                  {"--server", "127.0.0.1x"},
                  "--server wants a host name or a dotted IPv4 address, not \"127.0.0.1x\""},
        UsageCase{"empty_header", {"--header", ""}, headerWanted + "\"\""},
        UsageCase{"header_without_colon", {"-H", "X-Note yes"}, headerWanted + "\"X-Note yes\""},
        UsageCase{"header_without_name", {"-H", ": yes"}, headerWanted + "\": yes\""},
        UsageCase{"header_continuing_the_line_before", {"-H", " X-Note: yes"}, headerWanted + "\" X-Note: yes\""},
        UsageCase{"header_name_with_a_blank", {"-H", "X Note: yes"}, headerWanted + "\"X Note: yes\""},
        UsageCase{"header_name_with_a_control_byte", {"-H", "X-\x1bNote: yes"}, headerWanted + "\"X-\\x1bNote: yes\""},
        UsageCase{"header_name_with_8_bit_text", {"-H", "X-N\xc3\xb6te: yes"}, headerWanted + "\"X-N\\xf6te: yes\""},
        UsageCase{"starttls_and_tls",
                  {"-s", "h", "-f", "a@b", "-t", "c@d", "--starttls", "--tls"},
                  "--starttls and --tls exclude each other"},
        UsageCase{"password_on_the_command_line",
                  {"-s", "h", "-f", "a@b", "-t", "c@d", "--user", "ann", "--password", "secret"},
                  "unknown option \"--password\" (see --help)"},
        UsageCase{"password_file_without_user",
                  {"-s", "h", "-f", "a@b", "-t", "c@d", "--starttls", "--password-file", "pw"},
                  "--password-file belongs with --user"},
        UsageCase{"empty_user", {"--user", ""}, "--user wants a login, not an empty text"},
        UsageCase{"cafile_without_tls",
                  {"-s", "h", "-f", "a@b", "-t", "c@d", "--cafile", "ca.pem"},
                  "--cafile belongs with --starttls or --tls"},
        UsageCase{"insecure_without_tls",
                  {"-s", "h", "-f", "a@b", "-t", "c@d", "--insecure"},
                  "--insecure belongs with --starttls or --tls"},
        // An access token never goes in the clear, even to this machine.
        UsageCase{"oauth2_command_without_tls",
                  {"-s", "127.0.0.1", "-f", "a@b", "-t", "c@d", "--oauth2-command", "token-helper"},
                  "--oauth2-command belongs with --starttls or --tls"},
        UsageCase{"oauth2_command_with_password_file",
                  {"-s", "h", "-f", "a@b", "-t", "c@d", "--tls", "--user", "u", "--password-file", "pw",
                   "--oauth2-command", "token-helper"},
                  "--oauth2-command and --password-file exclude each other"},
        UsageCase{"oauth2_online_account_without_tls",
                  {"-s", "127.0.0.1", "-f", "a@b", "-t", "c@d", "--oauth2-online-account"},
                  "--oauth2-online-account belongs with --starttls or --tls"},
        UsageCase{"oauth2_online_account_with_password_file",
                  {"-s", "h", "-f", "a@b", "-t", "c@d", "--tls", "--user", "u", "--password-file", "pw",
                   "--oauth2-online-account"},
                  "--oauth2-online-account and --password-file exclude each other"},
        UsageCase{"oauth2_online_account_with_oauth2_command",
                  {"-s", "h", "-f", "a@b", "-t", "c@d", "--tls", "--oauth2-online-account", "--oauth2-command",
                   "token-helper"},
                  "--oauth2-command and --oauth2-online-account exclude each other"}),
    RowName());

// One security mode with the security and port the parser must settle on.
struct PortCase {
    const char *name;
    std::vector<std::string> arguments;
    SmtpSecurity security;
    int port;
};

class SendmailPortTest : public testing::TestWithParam<PortCase> {};

// The default port follows the security mode unless -p or --port is given, and a given port wins
// whether it comes before or after the mode flag.
TEST_P(SendmailPortTest, FollowsTheModeUnlessGiven)
{
    // These base arguments satisfy every required option, so only the row's flags change what the
    // parser decides.
    std::vector<std::string> arguments{"-s", "h", "-f", "a@b", "-t", "c@d"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    // serverPort() supplies the effective port, either the one given or the mode's default: 25,
    // 587 for StartTls or 465 for ImplicitTls.
    const SendmailOptions options = parseSendmailOptions(arguments);
    EXPECT_EQ(options.security, GetParam().security);
    EXPECT_EQ(options.serverPort(), GetParam().port);
}

// --tls given twice is accepted as one ImplicitTls, and a given port of 25 with --tls stays 25
// rather than returning to 465.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendmailPortTest,
    testing::Values(PortCase{"plain", {}, SmtpSecurity::None, 25},
                    PortCase{"starttls", {"--starttls"}, SmtpSecurity::StartTls, 587},
                    PortCase{"tls", {"--tls"}, SmtpSecurity::ImplicitTls, 465},
                    PortCase{"tls_given_twice", {"--tls", "--tls"}, SmtpSecurity::ImplicitTls, 465},
                    PortCase{"port_before_mode", {"-p", "2525", "--starttls"}, SmtpSecurity::StartTls, 2525},
                    PortCase{"port_after_mode", {"--tls", "--port", "25"}, SmtpSecurity::ImplicitTls, 25}),
    RowName());

// A header needs only a valid name and a colon: the value may be empty, may follow the colon with
// no blank, and may itself hold colons. Each line is kept verbatim in the order given.
TEST(SendmailOptionsTest, TakesHeaderLinesWithAFieldNameAndAColon)
{
    const SendmailOptions options = parseSendmailOptions(
        {"-s", "h", "-f", "a@b", "-t", "c@d", "-H", "X-Empty:", "-H", "X-Tight:value", "-H", "X-Note: a: b"});
    EXPECT_THAT(options.headers, ElementsAre("X-Empty:", "X-Tight:value", "X-Note: a: b"));
}

// Exit status 2 marks usage and local-input errors and 0 marks --help; none of these runs has a
// server to reach.
TEST(SendmailToolTest, UsageErrorsAndHelp)
{
    // Only -f is given, and the missing --server is the one reported.
    const ToolResult missing = runTool(toArguments({"-f", "a@example.org"}));
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_EQ(missing.err, "vorpa-sendmail: --server is missing\n");

    const ToolResult emptyHeader = runTool(
        toArguments({"-s", "127.0.0.1", "-f", "a@example.org", "-t", "b@example.org", "--header", ""}));
    EXPECT_EQ(emptyHeader.exitCode, 2);
    EXPECT_EQ(emptyHeader.err, "vorpa-sendmail: " + headerWanted + "\"\"\n");

    // Without -p, and with no server running, the unreadable attachment is still what gets
    // reported, so files are read before any connection is tried.
    const ToolResult unreadable = runTool(
        toArguments({"-s", "127.0.0.1", "-f", "a@example.org", "-t", "b@example.org", "-a", "/nonexistent/file"}));
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_EQ(unreadable.err, "vorpa-sendmail: cannot read /nonexistent/file\n");

    // The help text must name each option and the VORPA_SMTP_PASSWORD environment variable.
    const ToolResult help = runTool(toArguments({"--help"}));
    EXPECT_EQ(help.exitCode, 0);
    for (const char *flag : {"--server",
                             "--port",
                             "--from",
                             "--from-name",
                             "--to",
                             "--cc",
                             "--bcc",
                             "--subject",
                             "--header",
                             "--text",
                             "--attach",
                             "--name",
                             "--encoding",
                             "--content-type",
                             "--disposition",
                             "--description",
                             "--lookup-timeout",
                             "--connect-timeout",
                             "--reply-timeout",
                             "--starttls",
                             "--tls",
                             "--user",
                             "--password-file",
                             "--cafile",
                             "--insecure",
                             "VORPA_SMTP_PASSWORD",
                             "--events"})
        EXPECT_THAT(help.out, HasSubstr(flag));
}

// One row of hostile or careless input, with the exit status, stderr and delivery outcome it must
// end in.
struct HostileCase {
    const char *name;
    std::function<QStringList()> prepare; // runs in a fresh working directory; the arguments
    const char *inputFile; // standard input from this file, or null for an empty pipe
    // 0 for full delivery, 3 when the message went out with some recipients refused, 1 for a
    // failed session, and 2 for a local input error found before sending.
    int exitCode;
    std::string err;
    // Whether the server holds exactly one message and stdout shows the "Message accepted" line;
    // otherwise both are empty.
    bool delivered;
};

class SendmailHostileInputTest : public testing::TestWithParam<HostileCase> {};

// What a careless user or a hostile file system hands the tool: it ends in bounded time with
// the exit status that says what happened, names what went wrong, and never lets a message go
// out incomplete as if it were whole.
TEST_P(SendmailHostileInputTest, EndsWithTheStatusThatSaysWhatHappened)
{
    const HostileCase &row = GetParam();
    // letter.txt is written after TempDir, so it lies in the fresh working directory where rows
    // refer to it by its bare name.
    AiosmtpdServer server;
    TempDir dir;
    TempDir::writeFile("letter.txt", "Hello.\n");
    // prepare() runs after TempDir, so the files, FIFO or folder it creates land in the same fresh
    // directory.
    const QStringList arguments = QStringList{"-s", "127.0.0.1",      "-p", QString::number(server.port()),
                                              "-f", "ann@example.org"}
                                  + row.prepare();
    // A row's input file is resolved inside the temporary folder; a null name passes an empty
    // QString, which the HostileCase field comment documents as an empty pipe.
    const ToolResult result = runTool(
        arguments, {}, row.inputFile ? QString::fromStdString((dir.path() / row.inputFile).string()) : QString());
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.err, row.err);
    // "Message accepted" alone is not enough: the count check below makes sure the server really
    // holds the message.
    EXPECT_EQ(result.out, row.delivered ? "Message accepted by 127.0.0.1\n" : "");
    EXPECT_EQ(server.messages().size(), row.delivered ? 1u : 0u);
}

// Exit 3 delivers the message despite refused recipients, while exit 1 refuses it once no
// recipient remains and the server rejects DATA. Opening /dev/stdin counts as a regular file only
// when standard input is redirected from letter.txt. A /proc file shows why the tool refuses to
// send when a file's length differs from its size.
INSTANTIATE_TEST_SUITE_P(
    Rows, SendmailHostileInputTest,
    testing::Values(
        HostileCase{"some_recipients_refused",
                    [] {
                        // unknown1 is given twice, with -c and -t, yet the expected stderr reports
                        // it only once.
                        return QStringList{"-t", "bob@example.org",      "-c", "unknown1@example.org",
                                           "-b", "unknown2@example.org", "-t", "unknown1@example.org"};
                    },
                    nullptr, 3,
                    "vorpa-sendmail: the server refused the recipient unknown1@example.org: 550 5.1.1 "
                    "<unknown1@example.org>: no such mailbox\n"
                    "vorpa-sendmail: the server refused the recipient unknown2@example.org: 550 5.1.1 "
                    "<unknown2@example.org>: no such mailbox\n",
                    true},
        HostileCase{"every_recipient_refused", [] { return QStringList{"-t", "unknown@example.org"}; }, nullptr, 1,
                    "vorpa-sendmail: the server refused the recipient unknown@example.org: 550 5.1.1 "
                    "<unknown@example.org>: no such mailbox\n"
                    "vorpa-sendmail: Unexpected response: 503 Error: need RCPT command (the reply to DATA)\n",
                    false},
        HostileCase{"fifo_without_writer",
                    [] {
                        ::mkfifo("fifo", 0600);
                        // Opening a FIFO that has no writer for reading blocks, so the row ends in
                        // bounded time only if the tool refuses it by type instead of reading it.
                        return QStringList{"-t", "bob@example.org", "-a", "fifo"};
                    },
                    nullptr, 2, "vorpa-sendmail: fifo is not a regular file\n", false},
        HostileCase{"stdin_pipe", [] { return QStringList{"-t", "bob@example.org", "-a", "/dev/stdin"}; }, nullptr, 2,
                    "vorpa-sendmail: /dev/stdin is not a regular file\n", false},
        HostileCase{"stdin_from_a_regular_file",
                    [] { return QStringList{"-t", "bob@example.org", "-a", "/dev/stdin"}; }, "letter.txt", 0, "", true},
        HostileCase{"endless_device",
                    [] { return QStringList{"-t", "bob@example.org", "-a", "/dev/zero", "--encoding", "plain"}; },
                    nullptr, 2, "vorpa-sendmail: /dev/zero is not a regular file\n", false},
        HostileCase{"attached_directory",
                    [] {
                        // A directory is refused with the same "not a regular file" report as the
                        // devices.
                        std::filesystem::create_directory("folder");
                        return QStringList{"-t", "bob@example.org", "-a", "folder"};
                    },
                    nullptr, 2, "vorpa-sendmail: folder is not a regular file\n", false},
        // procfs gives the size 0 and then more: the file does not end where its size says.
        HostileCase{"file_longer_than_its_size",
                    [] { return QStringList{"-t", "bob@example.org", "-a", "/proc/self/status"}; }, nullptr, 1,
                    "vorpa-sendmail: /proc/self/status could not be sent whole, so the message was not sent\n", false},
        HostileCase{"content_type_too_long",
                    [] {
                        // "text/" plus 76 letters makes 81 characters, one over the 80 allowed;
                        // the disposition row likewise uses 31 characters against a limit of 30.
                        return QStringList{"-t",         "bob@example.org", "-a",
                                           "letter.txt", "--content-type",  "text/" + QString(76, 'x')};
                    },
                    nullptr, 2, "vorpa-sendmail: --content-type for letter.txt is longer than 80 characters\n", false},
        HostileCase{
            "disposition_too_long",
            [] { return QStringList{"-t", "bob@example.org", "-a", "letter.txt", "--disposition", QString(31, 'd')}; },
            nullptr, 2, "vorpa-sendmail: --disposition for letter.txt is longer than 30 characters\n", false},
        HostileCase{"name_with_a_line_break",
                    [] { return QStringList{"-t", "bob@example.org", "-a", "letter.txt", "--name", "a\nb.txt"}; },
                    nullptr, 2, "vorpa-sendmail: --name for letter.txt holds CR, LF or NUL\n", false},
        HostileCase{"file_name_with_a_line_break",
                    [] {
                        // The file exists, so the refusal comes from the LF in its own name;
                        // --name fine.txt shows the on-disk name is checked even when a different
                        // name is sent.
                        TempDir::writeFile("two\nlines.txt", "x");
                        return QStringList{"-t", "bob@example.org", "-a", "two\nlines.txt", "--name", "fine.txt"};
                    },
                    nullptr, 2, "vorpa-sendmail: the file name two\\nlines.txt holds CR, LF or NUL\n", false},
        HostileCase{"text_from_a_directory",
                    [] {
                        // -T reading from a directory gets its own message-text wording; the
                        // /dev/zero row for -T stops at 64 MB instead.
                        std::filesystem::create_directory("folder");
                        return QStringList{"-t", "bob@example.org", "-T", "folder"};
                    },
                    nullptr, 2, "vorpa-sendmail: cannot read the message text from folder\n", false},
        HostileCase{"endless_text", [] { return QStringList{"-t", "bob@example.org", "-T", "/dev/zero"}; }, nullptr, 2,
                    "vorpa-sendmail: the message text from /dev/zero is longer than 64 MB; attach it instead\n", false},
        HostileCase{"missing_ca_file",
                    [] { return QStringList{"-t", "bob@example.org", "--starttls", "--cafile", "missing.pem"}; },
                    nullptr, 2, "vorpa-sendmail: cannot read the CA file missing.pem: No such file or directory\n",
                    false},
        // Names a user gave reach the terminal only as text, as a server's replies do.
        HostileCase{"text_file_name_with_terminal_controls",
                    [] { return QStringList{"-t", "bob@example.org", "-T", "gone\x1b]0;owned\x07.txt"}; }, nullptr, 2,
                    "vorpa-sendmail: cannot read the message text from gone\\x1b]0;owned\\x07.txt\n", false},
        HostileCase{"attachment_name_with_terminal_controls",
                    [] { return QStringList{"-t", "bob@example.org", "-a", "gone\x1b[2J.bin"}; }, nullptr, 2,
                    "vorpa-sendmail: cannot read gone\\x1b[2J.bin\n", false}),
    RowName());

// One SMTP dialogue after the greeting, with the exit status and stderr the tool must produce for
// it.
struct ReasonCase {
    const char *name;
    std::vector<std::string> extraArguments;
    std::vector<std::string> script; // after the greeting
    int exitCode;
    std::string err;
};

class SendmailReasonTest : public testing::TestWithParam<ReasonCase> {};

// Without --events the result still says why: the server's reply to each refused recipient
// and to the step that failed, as real servers word them. The HELO check is the one of a
// server that wants a fully qualified name, which the tool's own default passes.
TEST_P(SendmailReasonTest, TheResultCarriesTheServersReply)
{
    const ReasonCase &row = GetParam();
    // The fixed ESMTP greeting is joined in front of the row's script with +, the same way the
    // shared fragments below are combined.
    ScriptedLineServer server(std::vector<std::string>{"S: 220 mail.example.net ESMTP"} + row.script);
    // --reply-timeout 20 puts an upper limit on the wait if a script stalls.
    QStringList arguments = toArguments({"-s", "127.0.0.1", "-p", std::to_string(server.port()), "-f",
                                         "ann@example.org", "-t", "bob@example.org", "--reply-timeout", "20"});
    for (const std::string &argument : row.extraArguments)
        arguments << QString::fromStdString(argument);
    const ToolResult result = runTool(arguments);
    // Only the exit status and stderr are compared; stdout is left out of these rows.
    EXPECT_EQ(result.exitCode, row.exitCode);
    EXPECT_EQ(result.err, row.err);
}

// A dialogue from MAIL FROM to RCPT whose steps depend on the HELO name. In bare_helo_name_refused
// the recipient's refusal carries the HELO check's 504 text, so a bad name surfaces at RCPT, not
// at HELO.
const std::vector<std::string> heloChecked = {"H: 250 mail.example.net", "C: MAIL FROM:<ann@example.org>",
                                              "S: 250 2.1.0 Ok", "Q: 250 2.1.5 Ok"};
// DATA refused because no recipient was taken, as a server words it after every RCPT failed.
const std::vector<std::string> noValidRecipients = {"C: DATA", "S: 554 5.5.1 Error: no valid recipients", "X: wait"};
// The tail of a session that delivers: DATA accepted, message data, a queued reply, then QUIT.
const std::vector<std::string> accepted = {"C: DATA", "S: 354 go ahead", "D:",      "S: 250 2.0.0 queued",
                                           "C: QUIT", "S: 221 bye",      "X: close"};

// A 450 for one recipient while another is taken still delivers, with exit 3. A 552 after the data
// is reported as "the reply to the end of the message".
INSTANTIATE_TEST_SUITE_P(
    Rows, SendmailReasonTest,
    testing::Values(
        ReasonCase{"default_helo_name_passes_a_qualified_name_check", {}, heloChecked + accepted, 0, ""},
        ReasonCase{"bare_helo_name_refused",
                   {"--helo", "vm"},
                   heloChecked + noValidRecipients,
                   1,
                   "vorpa-sendmail: the server refused the recipient bob@example.org: 504 5.5.2 <vm>: Helo command "
                   "rejected: need fully-qualified hostname\n"
                   "vorpa-sendmail: Unexpected response: 554 5.5.1 Error: no valid recipients (the reply to DATA)\n"},
        ReasonCase{"relay_denied",
                   {},
                   std::vector<std::string>{"C: HELO " + qualifiedHeloName(), "S: 250 mail.example.net",
                                            "C: MAIL FROM:<ann@example.org>", "S: 250 2.1.0 Ok",
                                            "C: RCPT TO:<bob@example.org>",
                                            "S: 554 5.7.1 <bob@example.org>: Relay access denied"}
                       + noValidRecipients,
                   1,
                   "vorpa-sendmail: the server refused the recipient bob@example.org: 554 5.7.1 <bob@example.org>: "
                   "Relay access denied\n"
                   "vorpa-sendmail: Unexpected response: 554 5.5.1 Error: no valid recipients (the reply to DATA)\n"},
        ReasonCase{"greylisted_recipient_beside_an_accepted_one",
                   {"--cc", "carl@example.org"},
                   std::vector<std::string>{"C: HELO " + qualifiedHeloName(), "S: 250 mail.example.net",
                                            "C: MAIL FROM:<ann@example.org>", "S: 250 2.1.0 Ok",
                                            "C: RCPT TO:<bob@example.org>", "S: 250 2.1.5 Ok",
                                            "C: RCPT TO:<carl@example.org>",
                                            "S: 450 4.2.0 <carl@example.org>: Recipient address rejected: Greylisted"}
                       + accepted,
                   3,
                   "vorpa-sendmail: the server refused the recipient carl@example.org: 450 4.2.0 <carl@example.org>: "
                   "Recipient address rejected: Greylisted\n"},
        ReasonCase{"login_required",
                   {},
                   {"C: HELO " + qualifiedHeloName(), "S: 250 mail.example.net", "C: MAIL FROM:<ann@example.org>",
                    "S: 530 5.7.0 Authentication required", "X: wait"},
                   1,
                   "vorpa-sendmail: Unexpected response: 530 5.7.0 Authentication required (the reply to MAIL "
                   "FROM:<ann@example.org>)\n"},
        ReasonCase{"message_refused_at_its_end",
                   {},
                   std::vector<std::string>{
                       "C: HELO " + qualifiedHeloName(), "S: 250 mail.example.net", "C: MAIL FROM:<ann@example.org>",
                       "S: 250 2.1.0 Ok", "C: RCPT TO:<bob@example.org>", "S: 250 2.1.5 Ok", "C: DATA",
                       "S: 354 go ahead", "D:", "S: 552 5.3.4 Message size exceeds fixed limit", "X: wait"},
                   1,
                   "vorpa-sendmail: Unexpected response: 552 5.3.4 Message size exceeds fixed limit (the reply to "
                   "the end of the message)\n"}),
    RowName());

// A file to write and the content type guessContentType must return for it.
struct GuessCase {
    const char *name;
    const char *file;
    std::string content;
    std::string type;
};

class ContentTypeGuessTest : public testing::TestWithParam<GuessCase> {};

// guessContentType goes by a known extension first and falls back to the file's leading bytes;
// when neither says anything it returns an empty string.
TEST_P(ContentTypeGuessTest, FollowsTheNameAndTheContent)
{
    // The file is written into the fresh working directory, and the guess reads it back by the
    // same bare name.
    TempDir dir;
    TempDir::writeFile(GetParam().file, GetParam().content);
    EXPECT_EQ(guessContentType(GetParam().file), GetParam().type);
}

// PNG and ZIP are recognized from content under names without extensions; unknown bytes and an
// empty file both give "".
INSTANTIATE_TEST_SUITE_P(
    Rows, ContentTypeGuessTest,
    testing::Values(GuessCase{"text_by_name", "letter.txt", "Hello.\n", "text/plain"},
                    GuessCase{"csv_by_name", "table.csv", "a;b\n", "text/csv"},
                    GuessCase{"pdf_by_name", "report.pdf", "%PDF-1.4\n", "application/pdf"},
                    GuessCase{"png_by_content", "picture", "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"s, "image/png"},
                    GuessCase{"zip_by_content", "bundle", "PK\x03\x04\x14\0\0\0"s, "application/zip"},
                    GuessCase{"unknown_bytes", "data", "\x01\x02\xfe\xff\0\x80"s, ""},
                    GuessCase{"empty_without_a_name_to_go_by", "nothing", "", ""}),
    RowName());

// Printable ASCII from blank to tilde passes through; a backslash is doubled, CR, LF and tab get
// letter escapes, and every other byte, 0x7f and above 0x7f included, becomes \x with two
// lower-case hex digits.
TEST(EventTextTest, EscapesEveryByteOutsidePrintableAscii)
{
    EXPECT_EQ(escapeEventText("plain text ~"), "plain text ~");
    EXPECT_EQ(escapeEventText("a\\b\r\n\t"), "a\\\\b\\r\\n\\t");
    // The s suffix keeps the leading NUL, so the string holds all five bytes and \x00 is tested.
    EXPECT_EQ(escapeEventText("\0\x1f\x7f\x80\xff"s), "\\x00\\x1f\\x7f\\x80\\xff");
}

} // namespace
