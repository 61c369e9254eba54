#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct ssl_st;
struct ssl_ctx_st;
struct x509_store_ctx_st;

// The client side of one TLS session (OpenSSL 3) over memory buffers: the channel never
// touches a socket. What arrives from the server goes in through receive(); what the session
// has to send (handshake records, encrypted text, alerts) waits in outgoing() until its owner
// hands it to the connection. The owner drives the handshake with handshake() after every
// arrival until it is done, then seals the text it sends and opens what it receives.
//
// The server's certificate must chain to the system's trust store (OpenSSL's, or SSL_CERT_FILE
// and SSL_CERT_DIR when set) or to the CA file and name the server: a host name (checked against
// its DNS names) or an address (checked against its IP addresses). A certificate the user trusts
// for the server (Settings::trustedSha256) is taken though no authority vouches for it, never
// when it is for another name or out of its dates. Every fault of the certificate is collected
// while the handshake runs, and judged once it is done, before any text is sealed. TLS 1.2 is
// the oldest version spoken.
//
// Once the handshake is done every byte from the server must be a record of this session: a
// renegotiation (a TLS 1.2 HelloRequest) is refused, and it ends the session, so that no byte
// reaches the text the owner reads except through the session it checked.
class TlsChannel {
public:
    struct Settings {
        std::string serverName; // as the user wrote it: a host name or a dotted address
        std::string caFile; // PEM certificates trusted besides the system's; empty for none
        bool verify = true; // false: any certificate is taken (for tests)
        std::string trustedSha256; // the SHA-256 digest (32 bytes) of a certificate the user trusts
    };
    enum class Progress { Pending, Done, Failed };
    // What stood against the server's certificate, several at once.
    enum Fault {
        SelfSigned = 0x1,
        UnknownIssuer = 0x2,
        Expired = 0x4,
        NotYetValid = 0x8,
        OtherName = 0x10,
        OtherFault = 0x20,
    };
    // The server's certificate, when something stood against it.
    struct Certificate {
        std::string subject; // its DNS names and addresses, else its common name
        std::string issuer; // the issuer's common name
        std::time_t validFrom = 0;
        std::time_t validUntil = 0;
        std::string sha256; // the digest of the certificate (DER), 32 bytes
        int faults = 0;
    };
    // Why the last handshake failed.
    enum class FailureKind {
        None,
        NoTls, // the server's first bytes were no TLS record: it speaks in the clear on this port
        Certificate, // the certificate was not trusted: untrustedCertificate() tells why
        Other,
    };

    TlsChannel();
    ~TlsChannel();

    // Why `path` cannot serve as the CA file ("cannot read the CA file /etc/ca.pem: No such
    // file or directory", "... holds no PEM certificate"), or empty when it can.
    static std::string caFileFault(const std::string &path);
    TlsChannel(const TlsChannel &) = delete;
    TlsChannel &operator=(const TlsChannel &) = delete;

    // Starts a session, loading OpenSSL when no channel has yet (OpenSsl.h); false, with
    // failure(), when it cannot be loaded or the settings cannot be used (a CA file that cannot
    // be read). A session already started is ended first.
    bool begin(const Settings &settings);
    // Forgets the session; nothing waits to go out afterwards.
    void end();
    // A session is started and has not ended.
    bool active() const { return m_ssl != nullptr; }
    // The handshake is done: text can be sealed and opened.
    bool established() const;

    // Bytes from the server, in the order they came.
    void receive(std::string_view bytes);
    // Advances the handshake with what was received; its next records wait in outgoing().
    Progress handshake();
    // Encrypts text for the server (after the handshake); false with failure() on an error.
    bool seal(std::string_view text);
    // Decrypts what has been received and appends the text to `text`; false with failure()
    // when the server sent something that is not a valid record of the session, or asked to
    // renegotiate it. A record not yet whole stays for the next call. After the server's
    // close_notify the text before it is still appended, and closedByServer() is true.
    bool open(std::string &text);
    // The server ended the session with close_notify (RFC 8446 6.1): nothing more comes.
    bool closedByServer() const { return m_closedByServer; }
    // Part of a record has arrived and waits for the rest.
    bool holdsPartialRecord() const;
    // What waits to be sent to the server, oldest first; the owner removes what it sent.
    std::string &outgoing();

    // Why the last handshake, seal or open failed, for a user: "certificate not trusted for
    // mail.example.net: self-signed certificate", "TLS handshake failed: ...".
    const std::string &failure() const { return m_failure; }
    FailureKind failureKind() const { return m_failureKind; }
    // The server's certificate of the last handshake when it had a fault (even when the user's
    // trust took it); kept after end(), until the next begin().
    const std::optional<Certificate> &untrustedCertificate() const { return m_untrusted; }
    // The protocol version and cipher of an established session ("TLSv1.3 TLS_AES_256_GCM_SHA384").
    std::string description() const;

private:
    struct ContextDeleter {
        void operator()(ssl_ctx_st *context) const;
    };
    struct SessionDeleter {
        void operator()(ssl_st *ssl) const;
    };

    bool fail(std::string_view what, FailureKind kind = FailureKind::Other);
    // Whether the certificate of the finished handshake may be used; records it when not clean.
    bool judgeCertificate();
    static int noteVerification(int preverified, x509_store_ctx_st *store);
    static void noteMessage(int written, int version, int contentType, const void *message, std::size_t length,
                            ssl_st *ssl, void *channel);

    std::unique_ptr<ssl_ctx_st, ContextDeleter> m_context;
    std::unique_ptr<ssl_st, SessionDeleter> m_ssl;
    std::string m_serverName;
    bool m_verify = true;
    std::string m_outgoing;
    std::string m_failure;
    FailureKind m_failureKind = FailureKind::None;
    std::string m_trustedSha256;
    int m_faults = 0; // found while the chain was verified
    std::optional<Certificate> m_untrusted;
    bool m_receivedAny = false;
    bool m_noTls = false; // the first byte received opened no TLS record
    bool m_handshakeDone = false;
    bool m_renegotiationAsked = false; // a HelloRequest came after the handshake
    bool m_closedByServer = false; // a close_notify came
};
