// vorpa-filter --check against TLS servers of the test's own on loopback, news (nntps://) and
// mail (smtps://), each with a certificate that no system trusts: self-signed, from a private
// authority, expired, or for another name. The certificate is shown on a line of its own and
// the failure in words; a certificate the user trusts (vorpa-trust.txt) is taken for its own
// server only, and never when it is expired or for another name; an authority named by
// SSL_CERT_FILE or SSL_CERT_DIR is trusted as OpenSSL's tools trust it. A plain server on the
// port and a closed port are named with their host and port.

#include "enginefiles/TrustedCertificates.h"
#include "tests/engine/EngineRun.h"
#include "tests/support/Command.h"
#include "tests/support/RowName.h"
#include "tests/support/ScriptedLineServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificate.h"

#include <QDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Which setting, nntp or smtp, points at the test's server; the other setting is given a closed
// port on loopback.
enum class Service { News, Mail };
// How the server's certificate is made, or, for PlainServer, a server without TLS on the port and,
// for NoServer, a closed port with no server at all.
enum class Kind { SelfSigned, FromAuthority, Expired, OtherName, PlainServer, NoServer };
enum class Trust { None, ThisServer, OtherPort };
// Where the private authority is also named: nowhere, by SSL_CERT_FILE pointing at its PEM file,
// or by SSL_CERT_DIR pointing at a directory hashed with openssl rehash.
enum class Store { System, CertFile, CertDir };

// One row of the check. The defaults make a self-signed news server that nothing trusts and whose
// check fails; passes asks for the success line and forbids any "not trusted: " line.
struct TrustCase {
    const char *name;
    Service service = Service::News;
    Kind kind = Kind::SelfSigned;
    Trust trust = Trust::None;
    Store store = Store::System;
    bool passes = false;
    std::vector<std::string> lines = {}; // "{where}" stands for 127.0.0.1:PORT
};

// An environment variable set for the test's life.
class EnvironmentVariable {
public:
    // qputenv sets the variable in this test process's environment.
    EnvironmentVariable(const char *name, const std::string &value)
        : m_name(name)
    {
        qputenv(name, QByteArray::fromStdString(value));
    }
    // Unsetting on destruction keeps a row's store from reaching the rows after it, which run in
    // the same process.
    ~EnvironmentVariable() { qunsetenv(m_name); }
    // With copying deleted, only one object can unset the name.
    EnvironmentVariable(const EnvironmentVariable &) = delete;
    EnvironmentVariable &operator=(const EnvironmentVariable &) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char *m_name;
};

// Builds the script the ScriptedLineServer plays, with "X: tls" leading when the server is to
// speak TLS.
std::vector<std::string> script(Service service, bool tls)
{
    std::vector<std::string> lines;
    if (tls)
        lines.emplace_back("X: tls");
    if (service == Service::News) {
        // The check opens the session as a pass does: MODE READER and CAPABILITIES first.
        lines.insert(lines.end(), {"S: 200 news ready", "C: MODE READER", "S: 200 reading", "C: CAPABILITIES",
                                   "S: 500 unknown command", "C: QUIT", "S: 205 bye"});
    } else {
        lines.insert(lines.end(), {"S: 220 mail ready", "C: EHLO", "S: 250 mail", "C: MAIL FROM", "S: 250 ok"});
    }
    return lines;
}

} // namespace

// The test writes relative paths such as "authorities" and also joins them to directory.path(), so
// it takes the working directory to be this temporary directory.
class EngineTrustTest : public ::testing::TestWithParam<TrustCase> {
protected:
    TempDir directory;
};

TEST_P(EngineTrustTest, CheckShowsTheCertificateAndTakesOnlyWhatIsTrusted)
{
    // For each row the test builds a certificate, maybe a server, the settings, maybe a trust
    // entry and a store, then runs --check and looks only at its standard output.
    const TrustCase &row = GetParam();
    // The authority is made for every row; FromAuthority signs with it and the CertFile and
    // CertDir stores name it.
    const TestCertificate authority = TestCertificate::authority(directory.path(), "authority");
    const std::string names = "DNS:localhost,IP:127.0.0.1";
    std::optional<TestCertificate> certificate;
    // PlainServer and NoServer get a self-signed certificate too, so certificate is never empty
    // when it is dereferenced further on.
    switch (row.kind) {
    case Kind::SelfSigned:
    case Kind::PlainServer:
    case Kind::NoServer:
        certificate.emplace(directory.path(), "server", names, nullptr);
        break;
    case Kind::FromAuthority:
        certificate.emplace(directory.path(), "server", names, &authority);
        break;
    case Kind::Expired:
        certificate.emplace(directory.path(), "server", names, nullptr, TestCertificate::Validity::Expired);
        break;
    case Kind::OtherName:
        certificate.emplace(directory.path(), "server", "DNS:other.example.test", nullptr);
        break;
    }
    std::unique_ptr<ScriptedLineServer> server;
    // Starting from a closed port gives NoServer rows an address where nothing listens.
    std::uint16_t port = closedPort();
    if (row.kind != Kind::NoServer) {
        // A PlainServer plays the same script without TLS, so the engine's TLS handshake meets
        // plain text and the check prints the noTls line.
        const bool tls = row.kind != Kind::PlainServer;
        // &*certificate hands the server a pointer into the optional; nullptr makes it serve plain
        // text.
        server = std::make_unique<ScriptedLineServer>(script(row.service, tls), tls ? &*certificate : nullptr);
        port = server->port();
    }
    const std::string where = "127.0.0.1:" + std::to_string(port);
    EngineConfig settings;
    // Only the service under test gets a TLS scheme and the server's address; the other gets a
    // closed port on loopback and no scheme.
    settings.nntp = row.service == Service::News ? "nntps://" + where : "127.0.0.1:" + std::to_string(closedPort());
    settings.smtp = row.service == Service::Mail ? "smtps://" + where : "127.0.0.1:" + std::to_string(closedPort());
    settings.write();
    if (row.trust != Trust::None) {
        TrustedCertificates trusted;
        // Example: with the server on 40000, OtherPort trusts the fingerprint for 40001, and the
        // row expects the check on 40000 to say "not trusted: self-signed". The fingerprint
        // arrives as hex text and is turned into raw bytes.
        trusted.trust(
            "127.0.0.1", row.trust == Trust::ThisServer ? port : port + 1,
            QByteArray::fromHex(QByteArray::fromStdString(TestCertificate::fingerprint(certificate->certificate()))));
        // save yields std::nullopt when it succeeds; anything else ends the row before the engine
        // runs.
        ASSERT_EQ(trusted.save(QDir::currentPath()), std::nullopt);
    }
    // Held in an optional so that the variable, when there is one, stays set through runEngine and
    // is unset when the test ends.
    std::optional<EnvironmentVariable> store;
    if (row.store == Store::CertFile) {
        store.emplace("SSL_CERT_FILE", authority.certificate().string());
    } else if (row.store == Store::CertDir) {
        std::filesystem::create_directory("authorities");
        std::filesystem::copy_file(authority.certificate(), "authorities/authority.pem");
        // openssl rehash adds the hash-named links that OpenSSL uses to find a certificate in a
        // directory; without them SSL_CERT_DIR would name a directory in which the authority
        // cannot be found.
        ASSERT_EQ(runCommand("openssl", {"rehash", "authorities"}).exitCode, 0);
        store.emplace("SSL_CERT_DIR", (directory.path() / "authorities").string());
    }

    // The exit code is not checked; the rows are judged by the output lines alone.
    const EngineResult result = runEngine({"--check", "config.txt", "--timeout", "5"});

    const std::string prefix = row.service == Service::News ? "news: " : "mail: ";
    // Each row that fails on a certificate must show that certificate under its service's prefix;
    // plain servers and closed ports have no certificate to show.
    if (row.kind != Kind::PlainServer && row.kind != Kind::NoServer && !row.passes) {
        EXPECT_THAT(result.out, HasSubstr(prefix + "certificate of " + where + ": ")) << result.out;
    }
    if (row.passes) {
        // A passing news row ends at "TLS 1.", so any minor version of TLS 1 is accepted.
        EXPECT_THAT(result.out, HasSubstr(row.service == Service::News ? "news: connected to " + where + " over TLS 1."
                                                                       : "mail: sender me@example.test accepted\n"));
    }
    for (std::string line : row.lines) {
        while (line.find("{where}") != std::string::npos)
            line.replace(line.find("{where}"), 7, where);
        EXPECT_THAT(result.out, HasSubstr(line)) << result.out;
    }
    // A passing row, and a row where no certificate was offered, must carry no "not trusted: "
    // line at all.
    if (row.passes || row.kind == Kind::PlainServer || row.kind == Kind::NoServer) {
        EXPECT_THAT(result.out, Not(HasSubstr("not trusted: "))) << result.out;
    }
}

// Stops at "valid from " so the dates after it are not compared; news and mail rows share it, as
// do the rows trusted for another port.
const std::string selfSignedLine = "certificate of {where}: for \"localhost, 127.0.0.1\", issued by \"vorpa test\", "
                                   "valid from ";
// Expected for plain servers of either service.
const std::string noTls = "the server at {where} does not speak TLS on this port: choose None, or the TLS port (563 "
                          "for news, 465 for mail)";

// RowName turns each row's name into the test's name; each row sets only what differs from the
// TrustCase defaults.
INSTANTIATE_TEST_SUITE_P(
    Certificates, EngineTrustTest,
    ::testing::Values(
        TrustCase{.name = "news_self_signed",
                  .lines = {selfSignedLine, "not trusted: self-signed\n",
                            "the certificate of {where} is self-signed, which no authority vouches for"}},
        TrustCase{.name = "news_self_signed_trusted",
                  .trust = Trust::ThisServer,
                  .passes = true,
                  .lines = {", trusted by you (self-signed)\n", "news: no newsgroup is listed\n"}},
        TrustCase{.name = "news_trusted_for_another_port",
                  .trust = Trust::OtherPort,
                  .lines = {selfSignedLine, "not trusted: self-signed\n"}},
        TrustCase{.name = "news_private_authority",
                  .kind = Kind::FromAuthority,
                  .lines = {"issued by \"vorpa test authority\"", "not trusted: unknown issuer\n",
                            "the certificate of {where} was issued by \"vorpa test authority\", which this computer "
                            "does not know"}},
        TrustCase{.name = "news_private_authority_trusted",
                  .kind = Kind::FromAuthority,
                  .trust = Trust::ThisServer,
                  .passes = true,
                  .lines = {", trusted by you (unknown issuer)\n"}},
        TrustCase{.name = "news_authority_in_ssl_cert_file",
                  .kind = Kind::FromAuthority,
                  .store = Store::CertFile,
                  .passes = true},
        TrustCase{.name = "news_authority_in_ssl_cert_dir",
                  .kind = Kind::FromAuthority,
                  .store = Store::CertDir,
                  .passes = true},
        TrustCase{.name = "news_expired_though_trusted",
                  .kind = Kind::Expired,
                  .trust = Trust::ThisServer,
                  .lines = {"valid from 2020-01-01 until 2020-01-02", "not trusted: self-signed, expired\n",
                            "the certificate of {where} expired on 2020-01-02: the server's administrator must "
                            "renew it\n"}},
        TrustCase{.name = "news_other_name_though_trusted",
                  .kind = Kind::OtherName,
                  .trust = Trust::ThisServer,
                  .lines = {"for \"other.example.test\"", "not trusted: self-signed, for another name\n",
                            "the certificate of {where} is for \"other.example.test\", not for 127.0.0.1"}},
        TrustCase{.name = "news_plain_server", .kind = Kind::PlainServer, .lines = {noTls}},
        TrustCase{.name = "news_closed_port",
                  .kind = Kind::NoServer,
                  .lines = {"the server at {where} refused the connection"}},
        TrustCase{.name = "mail_self_signed",
                  .service = Service::Mail,
                  .lines = {selfSignedLine, "not trusted: self-signed\n",
                            "the certificate of {where} is self-signed, which no authority vouches for"}},
        TrustCase{
            .name = "mail_self_signed_trusted", .service = Service::Mail, .trust = Trust::ThisServer, .passes = true},
        TrustCase{.name = "mail_trusted_for_another_port",
                  .service = Service::Mail,
                  .trust = Trust::OtherPort,
                  .lines = {selfSignedLine, "not trusted: self-signed\n"}},
        TrustCase{.name = "mail_private_authority",
                  .service = Service::Mail,
                  .kind = Kind::FromAuthority,
                  .lines = {"issued by \"vorpa test authority\"", "not trusted: unknown issuer\n"}},
        TrustCase{.name = "mail_authority_in_ssl_cert_file",
                  .service = Service::Mail,
                  .kind = Kind::FromAuthority,
                  .store = Store::CertFile,
                  .passes = true},
        TrustCase{.name = "mail_authority_in_ssl_cert_dir",
                  .service = Service::Mail,
                  .kind = Kind::FromAuthority,
                  .store = Store::CertDir,
                  .passes = true},
        TrustCase{.name = "mail_expired_though_trusted",
                  .service = Service::Mail,
                  .kind = Kind::Expired,
                  .trust = Trust::ThisServer,
                  .lines = {"not trusted: self-signed, expired\n", "the certificate of {where} expired on 2020-01-02"}},
        TrustCase{.name = "mail_other_name_though_trusted",
                  .service = Service::Mail,
                  .kind = Kind::OtherName,
                  .trust = Trust::ThisServer,
                  .lines = {"not trusted: self-signed, for another name\n",
                            "the certificate of {where} is for \"other.example.test\", not for 127.0.0.1"}},
        TrustCase{.name = "mail_plain_server", .service = Service::Mail, .kind = Kind::PlainServer, .lines = {noTls}},
        TrustCase{.name = "mail_closed_port",
                  .service = Service::Mail,
                  .kind = Kind::NoServer,
                  .lines = {"the server at {where} refused the connection"}}),
    RowName());
