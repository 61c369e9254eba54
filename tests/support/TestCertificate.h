#pragma once

#include <filesystem>
#include <string>

// A self-signed certificate and its key (PEM), made with the openssl command into a directory,
// for TLS servers on loopback: `names` is its subjectAltName ("DNS:localhost,IP:127.0.0.1").
// Trusted by a client only through a CA file that holds it.
class TestCertificate {
public:
    enum class Validity { Current, Expired };

    TestCertificate(const std::filesystem::path &directory, const std::string &names);
    // Issued by `issuer` (an authority()), or self-signed without one; an expired one was valid
    // for a day in January 2020. `stem` names its files in `directory`.
    TestCertificate(const std::filesystem::path &directory, const std::string &stem, const std::string &names,
                    const TestCertificate *issuer, Validity validity = Validity::Current);
    // A certificate authority of its own ("vorpa test authority"), to issue others.
    static TestCertificate authority(const std::filesystem::path &directory, const std::string &stem);
    // The SHA-256 fingerprint of a certificate file as openssl writes it ("AB:CD:...").
    static std::string fingerprint(const std::filesystem::path &certificate);

    const std::filesystem::path &certificate() const { return m_certificate; }
    const std::filesystem::path &key() const { return m_key; }

private:
    TestCertificate() = default;

    std::filesystem::path m_certificate;
    std::filesystem::path m_key;
};
