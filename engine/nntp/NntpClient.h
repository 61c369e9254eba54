#pragma once

#include "engine/nntp/NntpReply.h"
#include "engine/nntp/NntpServerAddress.h"
#include "enginefiles/ServerCertificate.h"
#include "netrc/Netrc.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class DeflateStream;
class QSslSocket;

// The connection failed, timed out, or was stopped: the rest of the session is lost.
class NntpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No whole reply came within the client's replyMs; the connection still stands, with the rest of
// the reply maybe still to come, so it is of no more use.
class NntpTimeout : public NntpError {
public:
    using NntpError::NntpError;
};

// A reader connection to a news server (RFC 3977), plain or TLS, driven step by step: every
// wait is bounded and never needs the event loop. Commands may be pipelined (RFC 3977 3.5):
// send several, then read their replies in order.
//
// Multi-line replies are the costly part: the socket asks for an immediate ACK before each
// wait (TCP_QUICKACK), so that the server's next segment is not held back by a delayed ACK.
class NntpClient {
public:
    struct Limits {
        int connectMs = 30000;
        int replyMs = 60000; // the longest wait for a whole reply, status line and block
        qsizetype maxLineBytes = 16 * 1024 * 1024;
        // The most of one block handed over (an article, as vorpa-sendmail caps a text).
        qsizetype maxBlockBytes = 64 * 1024 * 1024;
    };

    NntpClient(NntpServerAddress server, Limits limits);
    ~NntpClient();
    NntpClient(const NntpClient &) = delete;
    NntpClient &operator=(const NntpClient &) = delete;

    // Called while waiting; returning true ends the wait with NntpError("stopped").
    std::function<bool()> shouldStop;
    // Trusted in addition to the system's certificates (a server with its own certificate).
    // The system's are those of Qt, or of SSL_CERT_FILE and SSL_CERT_DIR (a list of folders
    // separated by colons) when set, as OpenSSL's own tools take them: the file, the folders, or
    // both, in place of the system's file and folder.
    void addCaCertificates(const QList<QSslCertificate> &certificates);
    // The SHA-256 digest of the certificate the user trusts for this server
    // (TrustedCertificates.h): it is taken though no authority vouches for it (self-signed, or
    // from an authority this computer does not know), never when it is for another name or out
    // of its dates.
    void trustCertificate(const QByteArray &sha256) { m_trustedSha256 = sha256; }

    // Connects (and for nntps:// completes the TLS handshake) and returns the greeting. A
    // failure says in words what failed and what to do: a refused connection names the host
    // and port, a port that speaks no TLS says which to choose, a certificate not trusted says
    // why (and untrustedCertificate() tells all of it).
    NntpReply connectToServer();

    void sendCommand(QByteArrayView line);
    // Several commands in one write, for pipelining: one segment and one wake-up of the server
    // for the lot.
    void sendCommands(const QList<QByteArray> &lines);
    // A status line; its wait, and that of the block after it, ends replyMs after it began.
    // 400 is NntpError: the server is closing the session (RFC 3977 3.2.1).
    NntpReply readReply();
    // Sends and reads the reply; on 480 logs in (logIn()) once and sends the command again.
    // After a refused login, a 480 is answered with the refusal.
    NntpReply command(QByteArrayView line);
    // The lines of a multi-line block up to its "." line, dot-stuffing removed (RFC 3977 3.1.1).
    // Past maxBlockBytes the rest of the block is read and dropped, and the result is false.
    bool readBlock(const std::function<void(QByteArrayView line)> &onLine);
    // COMPRESS DEFLATE (RFC 8054); on 206 both directions are compressed from here on. Not to
    // be pipelined: no other command may be in flight.
    NntpReply startCompression();
    bool compressed() const { return m_deflate != nullptr; }
    // QUIT, without waiting long for the answer.
    void quit();

    // The login for the host, from the desktop's keyring or else ~/.netrc, when either has one,
    // without its password: looked up at the first call and kept for the client's life, the
    // password wiped at once, so that no copy of it stays in the process between logins.
    const std::optional<NetrcLogin> &login() const;
    // AUTHINFO USER/PASS (RFC 4643) with login(): the password is looked up again for that user
    // when the server asks for it, sent, and wiped; the final reply, 281 when the login was
    // taken.
    NntpReply logIn();
    bool authenticated() const { return m_authenticated; }
    // The TLS session of an nntps:// connection (its protocol, the server's certificate), else null.
    const QSslSocket *tlsSocket() const { return m_tlsSocket; }
    // The server's certificate when the last connection refused it (or took it only as the
    // user's trusted one: then its reasons say what the system had against it).
    const std::optional<ServerCertificate> &untrustedCertificate() const { return m_untrusted; }
    // The server's certificate when the last connection failed on it: the failure is its own.
    std::optional<ServerCertificate> refusedCertificate() const
    {
        return m_untrustedAccepted ? std::nullopt : m_untrusted;
    }
    // The reply that refused the login, when it was refused on this or an earlier connection of
    // the client: a later 480 is answered with it (command() does), never with a second login.
    const std::optional<NntpReply> &loginRefusal() const { return m_loginRefusal; }

private:
    QString connectFailure() const;
    // The next line without its CR LF, a view into the received bytes: valid until the next read.
    QByteArrayView readLine();
    void waitForData();
    void send(QByteArrayView bytes);
    // AUTHINFO PASS with the user's password, looked up for it now and wiped once sent.
    void sendPassword(const QString &user);

    NntpServerAddress m_server;
    Limits m_limits;
    // A plain connection is a QTcpSocket: a QSslSocket loads the TLS library and reads the
    // system's certificate store as soon as it is made, which only nntps:// needs.
    std::unique_ptr<QTcpSocket> m_socket;
    QSslSocket *m_tlsSocket = nullptr; // m_socket, for nntps://
    QList<QSslCertificate> m_extraCertificates;
    QByteArray m_trustedSha256;
    std::optional<ServerCertificate> m_untrusted; // of the last handshake
    bool m_untrustedAccepted = false; // m_untrusted was taken as the user's trusted one
    std::unique_ptr<DeflateStream> m_deflate; // after COMPRESS DEFLATE
    bool m_authenticated = false;
    std::optional<NntpReply> m_loginRefusal;
    mutable std::optional<std::optional<NetrcLogin>> m_login; // once looked up

    // Received and not yet taken
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // The end of the wait for the reply being read
    QDeadlineTimer m_replyDeadline;
};
