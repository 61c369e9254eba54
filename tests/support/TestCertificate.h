#pragma once

#include <filesystem>
#include <string>

// A self-signed certificate and its key (PEM), made with the openssl command into a directory,
// for TLS servers on loopback: `names` is its subjectAltName ("DNS:localhost,IP:127.0.0.1").
// Trusted by a client only through a CA file that holds it.
class TestCertificate {
public:
    TestCertificate(const std::filesystem::path &directory, const std::string &names);

    const std::filesystem::path &certificate() const { return m_certificate; }
    const std::filesystem::path &key() const { return m_key; }

private:
    std::filesystem::path m_certificate;
    std::filesystem::path m_key;
};
