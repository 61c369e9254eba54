// What the engine and the window share about a server's certificate: the line the engine prints
// is read back whole by the window, which offers for trust only a certificate doubted for its
// issuer alone; the trust kept in vorpa-trust.txt is for one host and port, and a new one for
// the same server replaces the old.

#include "enginefiles/ServerCertificate.h"
#include "enginefiles/TrustedCertificates.h"
#include "tests/support/RowName.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// 32 bytes, the size of a SHA-256 digest, all one byte, so each test digest is told apart by its
// fill.
QByteArray digest(char fill)
{
    return QByteArray(32, fill);
}

// The subject holds a comma and double quotes, so the printed line must carry both; the double
// quotes read back as single ones. Only reasons differs from row to row.
ServerCertificate sample(int reasons)
{
    ServerCertificate certificate;
    certificate.host = QStringLiteral("news.example.net");
    certificate.port = 563;
    certificate.subject = QStringLiteral("news.example.net, \"quoted\"");
    certificate.issuer = QStringLiteral("Example CA");
    certificate.validFrom = QDateTime(QDate(2026, 1, 2), QTime(0, 0), QTimeZone::utc());
    certificate.validUntil = QDateTime(QDate(2027, 3, 4), QTime(0, 0), QTimeZone::utc());
    certificate.sha256 = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    certificate.reasons = reasons;
    return certificate;
}

// reasons is a set of ServerCertificate bits; words is what reasonWords gives, and failureStart is
// the beginning that failure() must have.
struct ReasonCase {
    const char *name;
    int reasons;
    bool trustable;
    const char *words;
    const char *failureStart;
};

class ServerCertificateTest : public ::testing::TestWithParam<ReasonCase> {};

} // namespace

TEST_P(ServerCertificateTest, LineReadsBackAndOnlyAnIssuerInDoubtIsTrustable)
{
    const ReasonCase &row = GetParam();
    const ServerCertificate written = sample(row.reasons);
    // The engine's line as --check prints it, after its step's prefix.
    const std::optional<ServerCertificate> read = ServerCertificate::fromLine("news: " + written.line());
    ASSERT_TRUE(read.has_value()) << written.line().toStdString();
    EXPECT_EQ(read->host, written.host);
    EXPECT_EQ(read->port, 563);
    EXPECT_EQ(read->subject, QStringLiteral("news.example.net, 'quoted'"));
    EXPECT_EQ(read->issuer, written.issuer);
    EXPECT_EQ(read->validFrom, written.validFrom);
    EXPECT_EQ(read->validUntil, written.validUntil);
    EXPECT_EQ(read->sha256, written.sha256);
    EXPECT_EQ(read->reasons, row.reasons);
    EXPECT_EQ(read->trustable(), row.trustable);
    EXPECT_EQ(written.reasonWords().toStdString(), row.words);
    EXPECT_TRUE(written.failure().startsWith(QLatin1String(row.failureStart))) << written.failure().toStdString();
}

// Only SelfSigned or UnknownIssuer alone is trustable; any further bit makes a certificate
// untrustable. reasonWords joins the words with ", ". In the rows with two bits, failure() speaks
// of the second reason: the expiry uses validUntil (2027-03-04), the name row quotes the subject
// with its double quotes kept, and OtherFault gives only "cannot be trusted". A certificate that
// is not yet valid is reported from validFrom (2026-01-02).
INSTANTIATE_TEST_SUITE_P(
    Reasons, ServerCertificateTest,
    ::testing::Values(
        ReasonCase{"self_signed", ServerCertificate::SelfSigned, true, "self-signed",
                   "the certificate of news.example.net:563 is self-signed"},
        ReasonCase{"unknown_issuer", ServerCertificate::UnknownIssuer, true, "unknown issuer",
                   "the certificate of news.example.net:563 was issued by \"Example CA\", which this computer does "
                   "not know"},
        ReasonCase{"expired", ServerCertificate::SelfSigned | ServerCertificate::Expired, false, "self-signed, expired",
                   "the certificate of news.example.net:563 expired on 2027-03-04"},
        ReasonCase{"not_yet_valid", ServerCertificate::NotYetValid, false, "not yet valid",
                   "the certificate of news.example.net:563 is valid only from 2026-01-02"},
        ReasonCase{"other_name", ServerCertificate::UnknownIssuer | ServerCertificate::OtherName, false,
                   "unknown issuer, for another name",
                   "the certificate of news.example.net:563 is for \"news.example.net, \"quoted\"\", not for "
                   "news.example.net"},
        ReasonCase{"other_fault", ServerCertificate::SelfSigned | ServerCertificate::OtherFault, false,
                   "self-signed, faulty", "the certificate of news.example.net:563 cannot be trusted"}),
    RowName());

// Neither line gives a certificate: the first is another kind of line, and the second names a
// subject, an issuer, dates and a SHA-256 of two bytes rather than 32.
TEST(ServerCertificateLineTest, OtherLinesHoldNoCertificate)
{
    EXPECT_FALSE(ServerCertificate::fromLine(QStringLiteral("news: connected to news.example.net:563 over TLS 1.3")));
    EXPECT_FALSE(ServerCertificate::fromLine(QStringLiteral("news: certificate of news.example.net:563: for \"a\", "
                                                            "issued by \"b\", valid from 2026-01-01 until 2027-01-01, "
                                                            "SHA-256 AB:CD, not trusted: self-signed")));
}

// The host is matched without case: trusting "news.example.net" replaces the digest kept for
// "News.Example.net", and "NEWS.example.net" finds it. A different port, or the same port on
// another host, finds nothing. The file starts with "vorpa-trust 1", and each line is host:port
// and then the digest in upper-case hex separated by colons, with mail.example.net first although
// news was trusted first.
TEST(TrustedCertificatesTest, TrustIsForOneHostAndPortAndReplacesTheOld)
{
    TempDir directory;
    const QString folder = QString::fromStdString(directory.path().string());
    TrustedCertificates trusted;
    trusted.trust(QStringLiteral("News.Example.net"), 563, digest('a'));
    trusted.trust(QStringLiteral("mail.example.net"), 465, digest('b'));
    trusted.trust(QStringLiteral("news.example.net"), 563, digest('c'));
    ASSERT_EQ(trusted.save(folder), std::nullopt);

    const TrustedCertificates read = TrustedCertificates::load(folder);
    EXPECT_EQ(read.trusted(QStringLiteral("news.example.net"), 563), digest('c'));
    EXPECT_EQ(read.trusted(QStringLiteral("NEWS.example.net"), 563), digest('c'));
    EXPECT_EQ(read.trusted(QStringLiteral("mail.example.net"), 465), digest('b'));
    EXPECT_TRUE(read.trusted(QStringLiteral("news.example.net"), 119).isEmpty());
    EXPECT_TRUE(read.trusted(QStringLiteral("mail.example.net"), 563).isEmpty());
    EXPECT_EQ(TempDir::readFile(directory.path() / TrustedCertificates::fileName),
              "vorpa-trust 1\nmail.example.net:465 " + std::string(digest('b').toHex(':').toUpper()) + "\n"
                  + "news.example.net:563 " + std::string(digest('c').toHex(':').toUpper()) + "\n");
}

// A foreign heading hides even a valid line. In the damaged file, a two-byte digest and a line
// that lost its last 10 characters leave news.example.net with no trust.
TEST(TrustedCertificatesTest, ForeignOrDamagedFileTrustsNothing)
{
    TempDir directory;
    const QString folder = QString::fromStdString(directory.path().string());
    const std::string line = "news.example.net:563 " + std::string(digest('a').toHex(':').toUpper()) + "\n";
    TempDir::writeFile(directory.path() / TrustedCertificates::fileName, "another format\n" + line);
    EXPECT_TRUE(TrustedCertificates::load(folder).trusted(QStringLiteral("news.example.net"), 563).isEmpty());
    TempDir::writeFile(directory.path() / TrustedCertificates::fileName,
                       "vorpa-trust 1\nnews.example.net:563 AB:CD\n" + line.substr(0, line.size() - 10) + "\n");
    EXPECT_TRUE(TrustedCertificates::load(folder).trusted(QStringLiteral("news.example.net"), 563).isEmpty());
}
