#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct ServerCertificate;

// The certificates the user chose to trust ("Trust this certificate"), each for one server
// alone, kept in vorpa-trust.txt in the data folder (the folder of config.txt): a first line
// "vorpa-trust 1", then one line per server, "HOST:PORT", a blank and the SHA-256 fingerprint
// of its certificate ("AB:CD:..."). The window writes it; the engine (a pass, --check,
// --list-groups) takes a certificate that its system does not trust, for that host and port
// only, when its fingerprint is the one kept here and nothing but its issuer was in doubt.
// A server has one trusted certificate at most: trusting another replaces it.
class TrustedCertificates {
public:
    static constexpr const char *fileName = "vorpa-trust.txt";

    // The certificates trusted in `folder`; none when it has no file or an unreadable one.
    static TrustedCertificates load(const QString &folder);

    // The fingerprint (32 bytes) trusted for the server, or empty.
    QByteArray trusted(const QString &host, int port) const;
    void trust(const QString &host, int port, const QByteArray &sha256);
    // Writes the file into `folder` at once (replaced whole); why it cannot be, or nothing.
    std::optional<QString> save(const QString &folder) const;

private:
    struct Entry {
        QString server; // "host:port", the host in lower case
        QByteArray sha256;
    };
    static QString serverKey(const QString &host, int port);

    QList<Entry> m_entries;
};

// "Trust this certificate": the certificate is kept for its server in the trust file of
// `folder`, beside those trusted before. Why it cannot be (it may not be trusted with one click,
// or the file cannot be written), or nothing.
std::optional<QString> trustForItsServer(const ServerCertificate &certificate, const QString &folder);
