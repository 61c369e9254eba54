#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A server's TLS certificate that was not trusted, as the engine met it and as the setup window
// shows it: whom it is for, who issued it, when it is valid, its SHA-256 fingerprint, and why it
// was not trusted. The engine prints it on a line of its own (--check, --list-groups):
//
//   certificate of news.example.net:563: for "news.example.net", issued by "Example CA",
//   valid from 2026-01-01 until 2027-01-01, SHA-256 AB:CD:...:EF, not trusted: unknown issuer
//
// (one line), and the window reads that line back to offer the certificate for trust.
struct ServerCertificate {
    // Why a certificate was not trusted; several may hold at once.
    enum Reason {
        SelfSigned = 0x1,
        UnknownIssuer = 0x2,
        Expired = 0x4,
        NotYetValid = 0x8,
        OtherName = 0x10,
        OtherFault = 0x20, // a bad signature, a certificate that may not serve a server, ...
    };

    QString host;
    int port = 0;
    QString subject; // whom it is for: its common name, else its first DNS name
    QString issuer; // the common name (else organisation) of who issued it
    QDateTime validFrom; // UTC
    QDateTime validUntil; // UTC
    QByteArray sha256; // the digest of the whole certificate (DER), 32 bytes
    int reasons = 0;

    // Only a certificate distrusted for its issuer alone (self-signed, a private authority) may
    // be trusted with one click; one for another name, out of its dates or otherwise faulty
    // never is.
    bool trustable() const;
    // "AB:CD:...", as browsers and `openssl x509 -fingerprint` write it.
    QString fingerprint() const;
    // The reasons in words: "self-signed, expired".
    QString reasonWords() const;
    // The one line above.
    QString line() const;
    // What failed and what to do, in words for the user: "the certificate of HOST:PORT is
    // self-signed: ...". Expiry says the date.
    QString failure() const;
    // The certificate on a line the engine printed (after a prefix such as "news: "), or
    // nothing when the line holds none.
    static std::optional<ServerCertificate> fromLine(const QString &line);
};

// The failure of a TLS handshake with a server that answered in something else than TLS (a
// plain greeting): which server, and what to choose instead.
QString noTlsOnPortFailure(const QString &host, int port);
