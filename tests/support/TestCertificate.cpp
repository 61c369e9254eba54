#include "tests/support/TestCertificate.h"

#include "tests/support/Command.h"

#include <QString>

#include <stdexcept>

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
    const CommandResult made = runCommand(
        "openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                    "-subj", "/CN=vorpa test", "-addext", QString::fromStdString("subjectAltName=" + names), "-keyout",
                    QString::fromStdString(m_key.string()), "-out", QString::fromStdString(m_certificate.string())});
    if (made.exitCode != 0)
        throw std::runtime_error("openssl could not make a certificate: " + made.err);
}
