// EHLO, STARTTLS, TLS from the start, AUTH and SIZE against a scripted server: what a real
// server will not do (offer nothing, inject bytes, stall a handshake, show a wrong certificate,
// refuse a login or EHLO, set a small SIZE), with the exact lines sent and events raised.

#include "mail/SendMail.h"

#include "tests/mail/DialogueScript.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

#include <QTimer>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

const std::string ehlo = "C: EHLO " + localHostName();

// The greeting and EHLO, answered with `offers` (lines joined by CR LF).
Script ehloOpening(const std::string &offers)
{
    return {"S: 220 sink ready", ehlo, "S: " + offers};
}

// From MAIL FROM to the end, one recipient and one line of text.
const Script delivery = {"C: MAIL FROM:<ann@example.org>",
                         "S: 250 ok",
                         "C: RCPT TO:<bob@example.org>",
                         "S: 250 ok",
                         "C: DATA",
                         "S: 354 go ahead",
                         "C: From: Ann <ann@example.org>",
                         "C: To: bob@example.org;",
                         "C: Mime-Version: 1.0",
                         "C: Content-Type: text/plain; charset=\"us-ascii\"",
                         "C: ",
                         "C: This text is longer than twenty bytes",
                         "C: "};
const std::vector<std::string> deliveryEvents = {"info Recipient_Sent bob@example.org", "info Text_Size 39",
                                                 "info Text_Progress 39"};

void login(SendMail &mail)
{
    mail.setTO_Address("bob@example.org");
    mail.setMailText({"This text is longer than twenty bytes"});
    mail.setAuth_User("bob");
    mail.setAuth_Password("secret");
}

// A token and no password, nor Auth_User: the sender logs in with it.
void withToken(SendMail &mail)
{
    mail.setTO_Address("bob@example.org");
    mail.setMailText({"This text is longer than twenty bytes"});
    mail.setAuth_Token("token-of-ann");
}

void requireStartTls(SendMail &mail)
{
    mail.setTO_Address("bob@example.org");
    mail.setSecurity(SmtpSecurity::StartTls);
}

// A recipient whose address ISO-8859-1 writes ("jörg"), and a name that stays encoded words.
void toJoerg(SendMail &mail)
{
    mail.setListTo({"j\xf6rg@example.org|J\xf6rg"});
    mail.setMailText({"This text is longer than twenty bytes"});
}

const std::string plainCredentials = "AGJvYgBzZWNyZXQ="; // NUL bob NUL secret

INSTANTIATE_TEST_SUITE_P(
    Extensions, SendMailDialogueTest,
    testing::Values(
        DialogueCase{"starttls_not_offered",
                     requireStartTls,
                     ehloOpening("250-sink\r\n250-AUTH PLAIN\r\n250 SIZE 1000") + Script{"X: wait"},
                     {host, "error Tls_Error STARTTLS not offered by 127.0.0.1", "done"}},
        DialogueCase{"starttls_refused",
                     requireStartTls,
                     ehloOpening("250-sink\r\n250 STARTTLS")
                         + Script{"C: STARTTLS", "S: 454 4.7.0 TLS not available", "X: wait"},
                     {host, "error Tls_Error STARTTLS refused: 454 4.7.0 TLS not available", "done"}},
        DialogueCase{"bytes_after_the_starttls_reply",
                     requireStartTls,
                     ehloOpening("250-sink\r\n250 STARTTLS")
                         + Script{"C: STARTTLS", "S: 220 go ahead\r\n250-AUTH PLAIN", "X: wait"},
                     {host, "error Unexpected_Response Reply out of sequence: 250-AUTH PLAIN", "done"}},
        DialogueCase{"auth_plain_on_loopback", login,
                     ehloOpening("250-sink\r\n250-AUTH LOGIN PLAIN\r\n250 SIZE 39")
                         + Script{"C: AUTH PLAIN " + plainCredentials, "S: 235 2.7.0 accepted"} + delivery + closing,
                     std::vector<std::string>{host, "info Authenticated bob"} + deliveryEvents + delivered},
        DialogueCase{"auth_login_where_only_that_is_offered", login,
                     ehloOpening("250-sink\r\n250 AUTH=LOGIN")
                         + Script{"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: Ym9i", "S: 334 UGFzc3dvcmQ6",
                                  "C: c2VjcmV0", "S: 235 2.7.0 accepted"}
                         + delivery + closing,
                     std::vector<std::string>{host, "info Authenticated bob"} + deliveryEvents + delivered},
        DialogueCase{
            "auth_refused_535",
            login,
            ehloOpening("250-sink\r\n250 AUTH PLAIN")
                + Script{"C: AUTH PLAIN " + plainCredentials, "S: 535 5.7.8 credentials invalid", "X: wait"},
            {host, "error Authentication_Failed Authentication failed: 535 5.7.8 credentials invalid", "done"}},
        DialogueCase{"auth_challenge_after_plain",
                     login,
                     ehloOpening("250-sink\r\n250 AUTH PLAIN")
                         + Script{"C: AUTH PLAIN " + plainCredentials, "S: 334 ", "X: wait"},
                     {host, "error Authentication_Failed Authentication failed: 334 ", "done"}},
        DialogueCase{"no_mechanism_spoken",
                     login,
                     ehloOpening("250-sink\r\n250 AUTH CRAM-MD5 GSSAPI") + Script{"X: wait"},
                     {host, "error Authentication_Failed AUTH PLAIN or LOGIN not offered by 127.0.0.1", "done"}},
        // An OAuth2 token goes only over TLS, even to the loopback network, where a password
        // may go in the clear: nothing of the login is sent.
        DialogueCase{"token_never_without_tls",
                     withToken,
                     ehloOpening("250-sink\r\n250 AUTH XOAUTH2 OAUTHBEARER PLAIN") + Script{"X: wait"},
                     {host,
                      "error Authentication_Failed AUTH refused: the connection to 127.0.0.1 is not encrypted, and an "
                      "OAuth2 token goes only over TLS (use STARTTLS or TLS)",
                      "done"}},
        DialogueCase{"ehlo_refused_falls_back_to_helo",
                     login,
                     ehloOpening("502 5.5.2 command not recognized")
                         + Script{"C: HELO " + localHostName(), "S: 250 hello", "X: wait"},
                     {host, "error Authentication_Failed AUTH PLAIN or LOGIN not offered by 127.0.0.1", "done"}},
        DialogueCase{"ehlo_answered_otherwise_negatively",
                     login,
                     ehloOpening("554 5.7.1 go away") + Script{"X: wait"},
                     {host, "error Unexpected_Response Unexpected response: 554 5.7.1 go away", "done"}},
        // RFC 6531: an address beyond ASCII goes in UTF-8 to a server that offers SMTPUTF8, in
        // the commands and in the header alike.
        DialogueCase{"address_beyond_ascii_with_smtputf8",
                     toJoerg,
                     ehloOpening("250-sink\r\n250 SMTPUTF8")
                         + Script{"C: MAIL FROM:<ann@example.org> SMTPUTF8", "S: 250 ok",
                                  "C: RCPT TO:<j\xc3\xb6rg@example.org>", "S: 250 ok", "C: DATA", "S: 354 go ahead",
                                  "C: From: Ann <ann@example.org>",
                                  "C: To: =?ISO-8859-1?Q?J=F6rg?= <j\xc3\xb6rg@example.org>", "C: Mime-Version: 1.0",
                                  "C: Content-Type: text/plain; charset=\"us-ascii\"",
                                  "C: ", "C: This text is longer than twenty bytes", "C: "}
                         + closing,
                     {host, "info Recipient_Sent j\xf6rg@example.org", "info Text_Size 39", "info Text_Progress 39",
                      "info Mail_Accepted ", "info Server_Disconnected ", "done"}},
        DialogueCase{"address_beyond_ascii_without_smtputf8",
                     toJoerg,
                     ehloOpening("250-sink\r\n250 SIZE 1000") + Script{"X: wait"},
                     {host,
                      "error Mail_Destination_Error SMTPUTF8 not offered by 127.0.0.1, which the address "
                      "j\xf6rg@example.org needs",
                      "done"}},
        DialogueCase{"message_larger_than_size",
                     login,
                     ehloOpening("250-sink\r\n250-SIZE 38\r\n250 AUTH PLAIN")
                         + Script{"C: AUTH PLAIN " + plainCredentials, "S: 235 2.7.0 accepted", "X: wait"},
                     {host, "info Authenticated bob",
                      "error Message_Too_Large Message too large: at least 39 bytes, the server takes at most 38",
                      "done"}}),
    RowName());

struct MechanismCase {
    const char *name;
    Script script;
    std::string maskedLine; // what Data_Sent shows for the line with the password
};

class SendMailPasswordTest : public testing::TestWithParam<MechanismCase> {};

// The password goes to the server and into no event: Data_Sent shows it masked.
TEST_P(SendMailPasswordTest, NeverInAnEvent)
{
    const MechanismCase &row = GetParam();
    ScriptedLineServer server(row.script + delivery + closing);
    SendMail mail;
    MailRecorder recorder(mail, MailRecorder::Record::Everything);
    configure(mail, server);
    login(mail);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_THAT(server.receivedLines(), ElementsAreArray(clientLines(row.script + delivery + closing)));
    EXPECT_THAT(recorder.events(), testing::Contains("info Data_Sent " + row.maskedLine + "\r\n"));
    for (const std::string &event : recorder.events()) {
        EXPECT_THAT(event, Not(HasSubstr("secret")));
        EXPECT_THAT(event, Not(HasSubstr("c2VjcmV0")));
        EXPECT_THAT(event, Not(HasSubstr(plainCredentials)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, SendMailPasswordTest,
    testing::Values(MechanismCase{"plain",
                                  ehloOpening("250-sink\r\n250 AUTH PLAIN")
                                      + Script{"C: AUTH PLAIN " + plainCredentials, "S: 235 accepted"},
                                  "AUTH PLAIN ********"},
                    MechanismCase{"login",
                                  ehloOpening("250-sink\r\n250 AUTH LOGIN")
                                      + Script{"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: Ym9i", "S: 334 UGFzc3dvcmQ6",
                                               "C: c2VjcmV0", "S: 235 accepted"},
                                  "********"}),
    RowName());

// A server that answers STARTTLS and then says nothing: the reply time limit ends the handshake.
TEST(SendMailHandshakeTest, HandshakeThatNeverFinishesTimesOut)
{
    ScriptedLineServer server(ehloOpening("250-sink\r\n250 STARTTLS")
                              + Script{"C: STARTTLS", "S: 220 go ahead", "X: silent"});
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    requireStartTls(mail);
    mail.setTimeoutReply(1);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1, 10000));
    EXPECT_THAT(recorder.events(), ElementsAre(host, "error Timeout TLS handshake timed out", "done"));
    const std::string received = server.received();
    const std::string plain = "EHLO " + localHostName() + "\r\nSTARTTLS\r\n";
    ASSERT_THAT(received, StartsWith(plain));
    ASSERT_GT(received.size(), plain.size());
    EXPECT_EQ(received[plain.size()], '\x16'); // a TLS handshake record: the ClientHello
}

// A cancel while the handshake waits for the server ends the send at once, with no error.
TEST(SendMailHandshakeTest, CancelDuringTheHandshake)
{
    ScriptedLineServer server(ehloOpening("250-sink\r\n250 STARTTLS")
                              + Script{"C: STARTTLS", "S: 220 go ahead", "X: silent"});
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    requireStartTls(mail);
    mail.setTimeoutReply(30);
    QTimer cancel;
    cancel.setSingleShot(true);
    QObject::connect(&cancel, &QTimer::timeout, [&mail] { mail.setAction(TMailAction::Cancel_SendMail); });
    const TSendMailInfoEvent record = mail.OnMailInfo();
    mail.setOnMailInfo([&](SendMail *sender, SendMailInfo info, std::string text) {
        if (info == SendMailInfo::Data_Sent && text == "STARTTLS\r\n")
            cancel.start(300);
        record(sender, info, text);
    });
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1, 5000));
    ASSERT_TRUE(server.waitForClose(5000));
    EXPECT_THAT(recorder.events(), ElementsAre(host, "done"));
    EXPECT_EQ(mail.lastMailError(), SendMailError::Cancelled);
}

// TLS from the start to a server that speaks plain text: the handshake fails, nothing is sent
// in the clear.
TEST(SendMailHandshakeTest, ImplicitTlsToAPlainServer)
{
    ScriptedLineServer server({"S: 220 plain text only", "X: wait"});
    SendMail mail;
    MailRecorder recorder(mail);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    mail.setSecurity(SmtpSecurity::ImplicitTls);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_THAT(recorder.events(), ElementsAre(host, StartsWith("error Tls_Error TLS handshake failed: "), "done"));
    server.waitForClose(5000);
    EXPECT_THAT(server.received(), Not(HasSubstr("EHLO")));
}

// The scripted server with TLS: certificates made for the test, trusted through CaFile.
class SendMailTlsScriptTest : public testing::Test {
protected:
    TempDir dir;
    TestCertificate local{dir.path(), "DNS:localhost,IP:127.0.0.1"};
    TestCertificate elsewhere{dir.path(), "DNS:mail.example.net"};
    SendMail mail;
    MailRecorder recorder{mail};

    void send(ScriptedLineServer &server)
    {
        configure(mail, server);
        mail.setTO_Address("bob@example.org");
        mail.setMailText({"This text is longer than twenty bytes"});
        mail.setAction(TMailAction::Send_Mail);
        ASSERT_TRUE(recorder.waitForDone());
        server.waitForClose(5000);
        MailRecorder::runFor(50);
    }
};

// The protocol is fixed by the test server; the cipher suite is OpenSSL's choice.
const testing::Matcher<std::string> tlsStarted = StartsWith("info Tls_Started TLSv1.3 ");

struct TlsScriptCase {
    const char *name;
    SmtpSecurity security;
    bool verify; // trust the certificate through CaFile, or take any
    Script script;
};

class SendMailTlsDialogueTest
    : public SendMailTlsScriptTest
    , public testing::WithParamInterface<TlsScriptCase> {};

// The dialogue goes on through TLS, and the message with it.
TEST_P(SendMailTlsDialogueTest, DeliversThroughTls)
{
    const TlsScriptCase &row = GetParam();
    ScriptedLineServer server(row.script, row.verify ? &local : &elsewhere);
    mail.setSecurity(row.security);
    if (row.verify)
        mail.setCaFile(local.certificate());
    else
        mail.setVerifyCertificates(false);
    send(server);
    EXPECT_THAT(server.receivedLines(), ElementsAreArray(clientLines(row.script)));
    std::vector<testing::Matcher<std::string>> expected{host, tlsStarted};
    expected.insert(expected.end(), deliveryEvents.begin(), deliveryEvents.end());
    expected.insert(expected.end(), delivered.begin(), delivered.end());
    EXPECT_THAT(recorder.events(), ElementsAreArray(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailTlsDialogueTest,
    testing::Values(
        // TLS from the first byte; EHLO refused, so HELO.
        TlsScriptCase{"implicit_tls_with_helo_fallback", SmtpSecurity::ImplicitTls, true,
                      Script{"X: tls"} + ehloOpening("502 5.5.2 command not recognized")
                          + Script{"C: HELO " + localHostName(), "S: 250 hello"} + delivery + closing},
        // After STARTTLS the second EHLO's answer is the one that counts: its SIZE lets the
        // message pass where the first one's would not.
        TlsScriptCase{"second_ehlo_replaces_the_first", SmtpSecurity::StartTls, true,
                      ehloOpening("250-sink\r\n250-SIZE 10\r\n250 STARTTLS")
                          + Script{"C: STARTTLS", "S: 220 go ahead", "X: tls", ehlo, "S: 250-sink\r\n250 SIZE 100"}
                          + delivery + closing},
        // The insecure switch takes a certificate nobody vouches for, for another name.
        TlsScriptCase{"insecure_switch_takes_any_certificate", SmtpSecurity::ImplicitTls, false,
                      Script{"X: tls"} + ehloOpening("250 sink") + delivery + closing}),
    RowName());

struct CertificateCase {
    const char *name;
    bool local; // the certificate names localhost and 127.0.0.1, else only mail.example.net
    bool trusted; // CaFile holds it
    std::string server; // SMTP_Server
    std::vector<std::string> events;
};

class SendMailCertificateTest
    : public SendMailTlsScriptTest
    , public testing::WithParamInterface<CertificateCase> {};

// A certificate that is not trusted or names another server ends the send after STARTTLS:
// nothing more goes out.
TEST_P(SendMailCertificateTest, RefusedBeforeAnythingIsSent)
{
    const CertificateCase &row = GetParam();
    const TestCertificate &certificate = row.local ? local : elsewhere;
    const Script script = ehloOpening("250-sink\r\n250 STARTTLS") + Script{"C: STARTTLS", "S: 220 go ahead", "X: tls"};
    ScriptedLineServer server(script, &certificate);
    mail.setSecurity(SmtpSecurity::StartTls);
    if (row.trusted)
        mail.setCaFile(certificate.certificate());
    configure(mail, server);
    mail.setSMTP_Server(row.server);
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    server.waitForClose(5000);
    EXPECT_THAT(server.receivedLines(), ElementsAreArray(clientLines(script)));
    EXPECT_THAT(recorder.events(), ElementsAreArray(row.events));
}

const std::vector<std::string> resolved = {"info Resolving_Host localhost", "info Host_Resolved 127.0.0.1", host};

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailCertificateTest,
    testing::Values(
        CertificateCase{
            "not_trusted",
            true,
            false,
            "127.0.0.1",
            {host, "error Tls_Error certificate not trusted for 127.0.0.1: self-signed certificate", "done"}},
        CertificateCase{"other_address",
                        false,
                        true,
                        "127.0.0.1",
                        {host, "error Tls_Error certificate not trusted for 127.0.0.1: IP address mismatch", "done"}},
        CertificateCase{
            "other_name", false, true, "localhost",
            resolved
                + std::vector<std::string>{"error Tls_Error certificate not trusted for localhost: hostname mismatch",
                                           "done"}}),
    RowName());

struct CaFileCase {
    const char *name;
    std::function<std::string(const std::filesystem::path &directory)> make; // the CA file's path
    std::string fault;
};

class SendMailCaFileTest
    : public SendMailTlsScriptTest
    , public testing::WithParamInterface<CaFileCase> {};

// A CA file that cannot serve is named, with why, before the component connects.
TEST_P(SendMailCaFileTest, RefusedBeforeConnecting)
{
    const CaFileCase &row = GetParam();
    ScriptedLineServer server(ehloOpening("250-sink\r\n250 STARTTLS") + Script{"X: wait"}, &local);
    const std::string path = row.make(dir.path());
    mail.setSecurity(SmtpSecurity::StartTls);
    mail.setCaFile(path);
    configure(mail, server);
    mail.setTO_Address("bob@example.org");
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    EXPECT_THAT(recorder.events(),
                ElementsAre("error Tls_Error cannot read the CA file " + path + ": " + row.fault, "done"));
    EXPECT_EQ(server.connections(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailCaFileTest,
    testing::Values(CaFileCase{"missing", [](const std::filesystem::path &d) { return (d / "missing.pem").string(); },
                               "No such file or directory"},
                    CaFileCase{"a_directory", [](const std::filesystem::path &d) { return d.string(); },
                               "Is a directory"},
                    CaFileCase{"without_a_certificate",
                               [](const std::filesystem::path &d) {
                                   TempDir::writeFile(d / "notes.pem", "not a certificate\n");
                                   return (d / "notes.pem").string();
                               },
                               "holds no PEM certificate"}),
    RowName());

} // namespace

struct TlsEndingCase {
    const char *name;
    std::function<void(SendMail &)> setup;
    Script script; // after the handshake (TLS 1.2 at most) from the first byte
    std::vector<testing::Matcher<std::string>> events; // after Server_Connected and Tls_Started
};

class SendMailTlsEndingTest
    : public SendMailTlsScriptTest
    , public testing::WithParamInterface<TlsEndingCase> {};

// Once TLS runs, only the session's records carry the server's text, and only its close_notify
// ends it: a renegotiation, bytes slipped in beside the session and a connection cut within a
// reply each end the send at once, and none of them counts as the server's answer.
TEST_P(SendMailTlsEndingTest, EndsTheSendAtOnce)
{
    const TlsEndingCase &row = GetParam();
    ScriptedLineServer server(Script{"X: tls1.2"} + row.script, &local);
    mail.setSecurity(SmtpSecurity::ImplicitTls);
    mail.setCaFile(local.certificate());
    row.setup(mail);
    configure(mail, server);
    mail.setTimeoutReply(0); // a send that waited for the server would not end by itself

    mail.setTO_Address("bob@example.org");
    mail.setMailText({"This text is longer than twenty bytes"});
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone());
    std::vector<testing::Matcher<std::string>> expected = {host, StartsWith("info Tls_Started TLSv1.2 ")};
    expected.insert(expected.end(), row.events.begin(), row.events.end());
    EXPECT_THAT(recorder.events(), ElementsAreArray(expected));
    EXPECT_FALSE(mail.MailSent());
}

const std::string renegotiationRefused =
    "error Tls_Error TLS error: the server asked to renegotiate the session, which is refused";

void noLogin(SendMail &)
{
}

std::vector<testing::Matcher<std::string>> afterDelivery(std::vector<std::string> ending)
{
    std::vector<testing::Matcher<std::string>> events(deliveryEvents.begin(), deliveryEvents.end());
    events.insert(events.end(), ending.begin(), ending.end());
    return events;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailTlsEndingTest,
    testing::Values(
        TlsEndingCase{"renegotiation_after_the_data", noLogin,
                      ehloOpening("250 sink") + delivery + Script{"C: .", "X: renegotiate", "S: 250 queued", "X: wait"},
                      afterDelivery({renegotiationRefused, "done"})},
        TlsEndingCase{"clear_text_after_a_renegotiation_request", noLogin,
                      ehloOpening("250 sink") + delivery
                          + Script{"C: .", "X: renegotiate", "W: 200", "K: 250 queued", "X: wait"},
                      afterDelivery({renegotiationRefused, "done"})},
        TlsEndingCase{"clear_text_after_a_renegotiation_request_to_auth",
                      login,
                      ehloOpening("250-sink\r\n250 AUTH PLAIN")
                          + Script{"C: AUTH PLAIN " + plainCredentials, "X: renegotiate", "W: 200",
                                   "K: 235 2.7.0 accepted", "X: wait"},
                      {renegotiationRefused, "done"}},
        TlsEndingCase{"close_notify_instead_of_a_reply", noLogin,
                      ehloOpening("250 sink") + delivery + Script{"C: .", "X: close-notify"},
                      afterDelivery({"info Server_Disconnected ",
                                     "error Prematurely_Disconnected Prematurely Disconnected: the server ended the "
                                     "TLS session",
                                     "done"})},
        TlsEndingCase{
            "closed_within_a_reply_line", noLogin,
            ehloOpening("250 sink") + delivery + Script{"C: .", "P: 250 que", "X: close"},
            afterDelivery({"error Tls_Error Reply truncated: the connection ended without TLS close_notify", "done"})},
        TlsEndingCase{
            "closed_within_a_multi_line_reply", noLogin,
            ehloOpening("250 sink") + delivery + Script{"C: .", "S: 250-queued as", "X: close"},
            afterDelivery({"error Tls_Error Reply truncated: the connection ended without TLS close_notify", "done"})}),
    RowName());
