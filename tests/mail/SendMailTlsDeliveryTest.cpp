// Delivery through TLS and with a login to a real SMTP server (Debian's aiosmtpd): STARTTLS and
// TLS from the start with a certificate made for the test and trusted through CaFile, AUTH with
// aiosmtpd's authenticator, and what arrived taken apart by Python's email package.

#include "mail/SendMail.h"

#include "tests/support/AiosmtpdServer.h"
#include "tests/support/Command.h"
#include "tests/support/MailRecorder.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

using Tls = AiosmtpdOptions::Tls;

struct TlsDeliveryCase {
    const char *name;
    Tls tls;
    SmtpSecurity security;
    std::vector<std::string> excludedMechanisms;
};

class SendMailTlsDeliveryTest : public testing::Test {
protected:
    // Starts the server with the test's certificate and the login bob / "s3cret pass".
    void startServer(Tls tls, std::vector<std::string> excludedMechanisms = {}, std::uint64_t sizeLimit = 0)
    {
        server.emplace(AiosmtpdOptions{tls, certificate.certificate(), certificate.key(), "bob", "s3cret pass",
                                       std::move(excludedMechanisms), sizeLimit});
    }

    // Sends with the test's certificate trusted through CaFile, or with `caFile` instead.
    void send(SmtpSecurity security, int sends = 1, std::optional<std::string> caFile = std::nullopt)
    {
        mail.setSMTP_Server("127.0.0.1");
        mail.setSMTP_Port(server->port());
        mail.setFROM_Address("ann@example.org");
        mail.setTO_Address("bob@example.org");
        mail.setSubject("Over TLS");
        mail.setMailText({"Sent through TLS", "."});
        mail.setSecurity(security);
        mail.setCaFile(caFile.value_or(certificate.certificate().string()));
        mail.setAuth_User("bob");
        mail.setAuth_Password("s3cret pass");
        mail.setTimeoutReply(30);
        for (int send = 1; send <= sends; ++send) {
            if (send > 1)
                mail.setTO_Address("bob@example.org");
            mail.setAction(TMailAction::Send_Mail);
            ASSERT_TRUE(recorder.waitForDone(send, 60000));
        }
    }

    TempDir dir;
    TestCertificate certificate{dir.path(), "DNS:localhost,IP:127.0.0.1"};
    std::optional<AiosmtpdServer> server;
    SendMail mail;
    MailRecorder recorder{mail, MailRecorder::Record::Everything};
};

class SendMailTlsModeTest
    : public SendMailTlsDeliveryTest
    , public testing::WithParamInterface<TlsDeliveryCase> {};

// Each mode and mechanism delivers, logged in over TLS; no event shows the password.
TEST_P(SendMailTlsModeTest, DeliversLoggedInThroughTls)
{
    const TlsDeliveryCase &row = GetParam();
    startServer(row.tls, row.excludedMechanisms);
    send(row.security);
    EXPECT_TRUE(mail.MailSent());
    EXPECT_THAT(recorder.events(), Contains(StartsWith("info Tls_Started TLSv1.3 ")));
    EXPECT_THAT(recorder.events(), Contains("info Authenticated bob"));
    for (const std::string &event : recorder.events()) {
        EXPECT_THAT(event, Not(StartsWith("error "))) << event;
        EXPECT_THAT(event, Not(HasSubstr("s3cret")));
    }
    const auto messages = server->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(AiosmtpdServer::envelope(messages.front()),
                ElementsAre("MAIL FROM ann@example.org", "RCPT TO bob@example.org", "AUTH bob", "TLS TLSv1.3"));
    const ParsedMessage message = parseMessage(messages.front());
    EXPECT_THAT(message.header("Subject"), ElementsAre("Over TLS  "));
    EXPECT_EQ(message.body, "Sent through TLS\r\n.\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SendMailTlsModeTest,
    testing::Values(TlsDeliveryCase{"starttls_auth_plain", Tls::StartTls, SmtpSecurity::StartTls, {}},
                    TlsDeliveryCase{"starttls_auth_login_only", Tls::StartTls, SmtpSecurity::StartTls, {"PLAIN"}},
                    TlsDeliveryCase{"implicit_tls_auth_plain", Tls::Implicit, SmtpSecurity::ImplicitTls, {}}),
    RowName());

// Without a CA file the system's trust store decides (SSL_CERT_DIR stands for /etc/ssl/certs
// here): the certificate is refused while the store lacks it, and trusted once the store holds
// it under its hash.
TEST_F(SendMailTlsDeliveryTest, WithoutCaFileTheSystemTrustStoreDecides)
{
    const std::filesystem::path store = dir.path() / "store";
    std::filesystem::create_directory(store);
    const QByteArray oldDirectory = qgetenv("SSL_CERT_DIR");
    qputenv("SSL_CERT_DIR", QByteArray::fromStdString(store.string()));
    startServer(Tls::StartTls);
    send(SmtpSecurity::StartTls, 1, "");
    EXPECT_FALSE(mail.MailSent());
    EXPECT_THAT(recorder.events(), Contains(StartsWith("error Tls_Error certificate not trusted for 127.0.0.1")));

    std::filesystem::copy_file(certificate.certificate(), store / "test.pem");
    ASSERT_EQ(runCommand("openssl", {"rehash", QString::fromStdString(store.string())}).exitCode, 0);
    send(SmtpSecurity::StartTls, 1, "");
    ASSERT_TRUE(recorder.waitForDone(2, 60000));
    EXPECT_TRUE(mail.MailSent());
    EXPECT_EQ(server->messages().size(), 1u);
    qputenv("SSL_CERT_DIR", oldDirectory);
}

// A bundle that SSL_CERT_FILE names is read whole, beside the hashed directory: here the
// directory is empty and the bundle holds the server's certificate.
TEST_F(SendMailTlsDeliveryTest, TheBundleNamedBySslCertFileIsTrusted)
{
    const std::filesystem::path store = dir.path() / "store";
    std::filesystem::create_directory(store);
    const QByteArray oldDirectory = qgetenv("SSL_CERT_DIR");
    const QByteArray oldFile = qgetenv("SSL_CERT_FILE");
    qputenv("SSL_CERT_DIR", QByteArray::fromStdString(store.string()));
    qputenv("SSL_CERT_FILE", QByteArray::fromStdString(certificate.certificate().string()));
    startServer(Tls::StartTls);
    send(SmtpSecurity::StartTls, 1, "");
    ASSERT_TRUE(recorder.waitForDone(1, 60000));
    EXPECT_TRUE(mail.MailSent());
    EXPECT_EQ(server->messages().size(), 1u);
    qputenv("SSL_CERT_DIR", oldDirectory);
    qputenv("SSL_CERT_FILE", oldFile);
}

// A wrong password: 535 from the server is Authentication_Failed, and nothing is delivered.
TEST_F(SendMailTlsDeliveryTest, WrongPasswordFails)
{
    startServer(Tls::StartTls);
    mail.setAuth_Password("wrong");
    mail.setSMTP_Server("127.0.0.1");
    mail.setSMTP_Port(server->port());
    mail.setFROM_Address("ann@example.org");
    mail.setTO_Address("bob@example.org");
    mail.setSecurity(SmtpSecurity::StartTls);
    mail.setCaFile(certificate.certificate());
    mail.setAuth_User("bob");
    mail.setTimeoutReply(30);
    mail.setAction(TMailAction::Send_Mail);
    ASSERT_TRUE(recorder.waitForDone(1, 60000));
    EXPECT_THAT(recorder.events(), Contains(StartsWith("error Authentication_Failed Authentication failed: 535")));
    EXPECT_FALSE(mail.MailSent());
    EXPECT_TRUE(server->messages().empty());
}

// A kept connection carries the next message through the same TLS session and login: no
// second handshake and no second AUTH.
TEST_F(SendMailTlsDeliveryTest, KeptConnectionStaysEncryptedAndLoggedIn)
{
    startServer(Tls::Implicit);
    mail.setKeepConnectionOpen(true);
    send(SmtpSecurity::ImplicitTls, 2);
    const auto count = [this](const std::string &prefix) {
        return std::count_if(recorder.events().begin(), recorder.events().end(),
                             [&](const std::string &event) { return event.starts_with(prefix); });
    };
    EXPECT_EQ(count("info Tls_Started"), 1);
    EXPECT_EQ(count("info Authenticated"), 1);
    EXPECT_EQ(count("info Mail_Accepted"), 2);
    ASSERT_EQ(server->messages().size(), 2u);
    EXPECT_THAT(AiosmtpdServer::envelope(server->messages().back()), Contains("TLS TLSv1.3"));
}

// An attachment of a few megabytes goes through TLS byte for byte.
TEST_F(SendMailTlsDeliveryTest, LargeAttachmentArrivesIntact)
{
    std::mt19937 random(13);
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    for (char &c : bytes)
        c = char(random() & 0xff);
    TempDir::writeFile("data.bin", bytes);
    startServer(Tls::StartTls);
    mail.setUnreportedInfo({SendMailInfo::Data_Sent, SendMailInfo::Attachment_Progress});
    mail.setAttachments({"data.bin"});
    send(SmtpSecurity::StartTls);
    EXPECT_TRUE(mail.MailSent());
    ASSERT_EQ(server->messages().size(), 1u);
    const ParsedMessage message = parseMessage(server->messages().front());
    EXPECT_EQ(message.body, "Sent through TLS\r\n.\r\n");
    ASSERT_EQ(message.parts.size(), 1u);
    EXPECT_TRUE(message.parts[0].data == bytes);
}

// SIZE from a real server: attachments count with their bytes, and a message known to be
// larger is refused before MAIL FROM.
TEST_F(SendMailTlsDeliveryTest, MessageLargerThanSizeIsRefused)
{
    TempDir::writeFile("big.bin", std::string(5000, 'x'));
    startServer(Tls::StartTls, {}, 4000);
    mail.setAttachments({"big.bin"});
    send(SmtpSecurity::StartTls);
    EXPECT_THAT(
        recorder.events(),
        Contains("error Message_Too_Large Message too large: at least 5021 bytes, the server takes at most 4000"));
    EXPECT_THAT(recorder.events(), Not(Contains(StartsWith("info Data_Sent MAIL FROM"))));
    EXPECT_TRUE(server->messages().empty());
}

} // namespace
