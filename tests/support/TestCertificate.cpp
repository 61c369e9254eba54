/*
 * Makes test certificates and keys by running the openssl command. The two-argument constructor
 * makes a self-signed one in a single `openssl req -x509` step; the others go through issue, which
 * writes a throwaway CA setup, makes a new P-256 key with a request, and signs it with `openssl
 * ca` at explicit dates. authority takes the same path with no issuer, and fingerprint reads a
 * file back. Each openssl failure becomes std::runtime_error carrying its error output.
 */
#include "tests/support/TestCertificate.h"

#include "tests/support/Command.h"

#include "tests/support/TempDir.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace {

QString text(const std::filesystem::path &path)
{
    return QString::fromStdString(path.string());
}

void run(const QStringList &arguments)
{
    const CommandResult made = runCommand("openssl", arguments);
    if (made.exitCode != 0)
        throw std::runtime_error("openssl could not make a certificate: " + made.err);
}

// A certificate made by `openssl ca`, which alone takes any dates: `extensions` go into it, and
// it is signed by the issuer's key, or by its own.
void issue(const std::filesystem::path &directory, const std::string &stem, const std::string &subject,
           const std::string &extensions, const TestCertificate *issuer, TestCertificate::Validity validity,
           const std::filesystem::path &certificate, const std::filesystem::path &key)
{
    // Each stem gets its own work directory beside the certificate, holding the CA database and
    // configuration; a repeated stem reuses it with the files rewritten.
    const std::filesystem::path work = directory / (stem + ".ca");
    std::filesystem::create_directories(work);
    TempDir::writeFile(work / "index.txt", "");
    // unique_subject = no lets many certificates share a subject, rand_serial spares a serial
    // file, and the any_name policy only requires a commonName.
    TempDir::writeFile(work / "ca.cnf", "[ca]\ndefault_ca = test_ca\n[test_ca]\ndatabase = "
                                            + (work / "index.txt").string() + "\nnew_certs_dir = " + work.string()
                                            + "\ndefault_md = sha256\npolicy = any_name\nunique_subject = no\n"
                                              "rand_serial = yes\n[any_name]\ncommonName = supplied\n");
    TempDir::writeFile(work / "extensions.cnf", extensions);
    // Only makes the unencrypted (-nodes) key and a signing request holding the subject; nothing
    // is signed yet.
    run({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
         QString::fromStdString(subject), "-keyout", text(key), "-out", text(work / "request.pem")});
    const bool expired = validity == TestCertificate::Validity::Expired;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString format = QStringLiteral("yyyyMMddHHmmss'Z'");
    // Current ones run from a day before now to two days after, in UTC with a trailing Z; expired
    // ones get fixed past dates, so they fail against any later clock.
    QStringList arguments{"ca",
                          "-batch",
                          "-notext",
                          "-config",
                          text(work / "ca.cnf"),
                          "-in",
                          text(work / "request.pem"),
                          "-out",
                          text(certificate),
                          "-extfile",
                          text(work / "extensions.cnf"),
                          "-startdate",
                          expired ? QStringLiteral("20200101000000Z") : now.addDays(-1).toString(format),
                          "-enddate",
                          expired ? QStringLiteral("20200102000000Z") : now.addDays(2).toString(format)};
    // Without an issuer, -selfsign signs with the request's own new key, so issuer and subject
    // names match.
    if (issuer)
        arguments << "-cert" << text(issuer->certificate()) << "-keyfile" << text(issuer->key());
    else
        arguments << "-selfsign"
                  << "-keyfile" << text(key);
    run(arguments);
}

} // namespace

TestCertificate::TestCertificate(const std::filesystem::path &directory, const std::string &names)
{
    // One file pair per set of names, so that certificates for different names share a directory.
    std::string stem = names;
    for (char &c : stem) {
        if (c == ':' || c == ',')
            c = '_';
    }
    m_certificate = directory / (stem + ".pem");
    m_key = directory / (stem + ".key");
    // Here -x509 signs the new key's request itself, valid from now for two days, with names as a
    // subjectAltName extension.
    const CommandResult made = runCommand(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                    "-subj", "/CN=vorpa test", "-addext", QString::fromStdString("subjectAltName=" + names), "-keyout",
                    QString::fromStdString(m_key.string()), "-out", QString::fromStdString(m_certificate.string())});
    if (made.exitCode != 0)
        throw std::runtime_error("openssl could not make a certificate: " + made.err);
}

TestCertificate::TestCertificate(const std::filesystem::path &directory, const std::string &stem,
                                 const std::string &names, const TestCertificate *issuer, Validity validity)
    : m_certificate(directory / (stem + ".pem"))
    , m_key(directory / (stem + ".key"))
{
    issue(directory, stem, "/CN=vorpa test", "subjectAltName = " + names + "\nbasicConstraints = CA:FALSE\n", issuer,
          validity, m_certificate, m_key);
}

TestCertificate TestCertificate::authority(const std::filesystem::path &directory, const std::string &stem)
{
    TestCertificate made;
    made.m_certificate = directory / (stem + ".pem");
    made.m_key = directory / (stem + ".key");
    issue(directory, stem, "/CN=vorpa test authority",
          "basicConstraints = critical, CA:TRUE\nkeyUsage = critical, keyCertSign, cRLSign\n", nullptr,
          Validity::Current, made.m_certificate, made.m_key);
    return made;
}

std::string TestCertificate::fingerprint(const std::filesystem::path &certificate)
{
    const CommandResult result = runCommand("openssl",
                                            {"x509", "-noout", "-fingerprint", "-sha256", "-in", text(certificate)});
    // openssl prints a label, '=', then the colon-separated hex pairs; the part after the first
    // '=' is kept and trimmed of its newline.
    const std::size_t equals = result.out.find('=');
    if (result.exitCode != 0 || equals == std::string::npos)
        throw std::runtime_error("openssl could not read the certificate: " + result.err);
    return QString::fromStdString(result.out.substr(equals + 1)).trimmed().toStdString();
}
