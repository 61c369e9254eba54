#include "engine/nntp/NntpClient.h"

#include "engine/nntp/DeflateStream.h"
#include "keyring/Keyring.h"
#include "keyring/ServerLogin.h"
#include "netrc/Netrc.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSslConfiguration>
#include <QSslSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

constexpr int waitSliceMs = 200;
// The most read from a compressed connection at once: what it inflates to stays bounded
// (DEFLATE expands at most about a thousandfold).
constexpr qint64 compressedReadBytes = 16 * 1024;
// What the socket holds unread at most: a link's worth of replies in flight (100 Mbit/s for a
// round trip of 150 ms), beside what the kernel holds.
constexpr qint64 socketReadBufferBytes = 2 * 1024 * 1024;

// Whom a certificate is for: the names and addresses it names (RFC 6125), else its common name.
QString certificateHolder(const QSslCertificate &certificate)
{
    const QMultiMap<QSsl::AlternativeNameEntryType, QString> names = certificate.subjectAlternativeNames();
    QStringList holders = names.values(QSsl::DnsEntry) + names.values(QSsl::IpAddressEntry);
    if (holders.isEmpty())
        holders = certificate.subjectInfo(QSslCertificate::CommonName);
    return holders.join(QStringLiteral(", "));
}

QString issuerName(const QSslCertificate &certificate)
{
    QStringList names = certificate.issuerInfo(QSslCertificate::CommonName);
    if (names.isEmpty())
        names = certificate.issuerInfo(QSslCertificate::Organization);
    return names.join(QStringLiteral(", "));
}

// What a verification error says against the certificate.
int reasonOf(QSslError::SslError error)
{
    switch (error) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return ServerCertificate::SelfSigned;
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return ServerCertificate::UnknownIssuer;
    case QSslError::CertificateExpired:
        return ServerCertificate::Expired;
    case QSslError::CertificateNotYetValid:
        return ServerCertificate::NotYetValid;
    case QSslError::HostNameMismatch:
        return ServerCertificate::OtherName;
    default:
        return ServerCertificate::OtherFault;
    }
}

// The authorities of SSL_CERT_FILE and SSL_CERT_DIR, which OpenSSL's tools trust in place of
// the system's file and folder; *replaceSystem when both are set, so that nothing of the
// system's is left.
QList<QSslCertificate> environmentAuthorities(bool *replaceSystem)
{
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    const QString folders = qEnvironmentVariable("SSL_CERT_DIR");
    QList<QSslCertificate> authorities;
    if (!file.isEmpty())
        authorities += QSslCertificate::fromPath(file, QSsl::Pem);
    for (const QString &folder : folders.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        authorities += QSslCertificate::fromPath(QDir(folder).filePath(QStringLiteral("*")), QSsl::Pem,
                                                 QSslCertificate::PatternSyntax::Wildcard);
    *replaceSystem = !file.isEmpty() && !folders.isEmpty();
    return authorities;
}

// OpenSSL's words when the first bytes from the server are no TLS record: a plain greeting
// ("200 news.example.net ready") read as a record header.
bool speaksNoTls(const QString &handshakeError)
{
    for (const char *reason : {"wrong version number", "packet length too long", "unknown protocol", "http request"}) {
        if (handshakeError.contains(QLatin1String(reason)))
            return true;
    }
    return false;
}

} // namespace

NntpClient::NntpClient(NntpServerAddress server, Limits limits)
    : m_server(std::move(server))
    , m_limits(limits)
{
}

NntpClient::~NntpClient() = default;

void NntpClient::addCaCertificates(const QList<QSslCertificate> &certificates)
{
    m_extraCertificates += certificates;
}

NntpReply NntpClient::connectToServer()
{
    m_socket.reset();
    m_tlsSocket = nullptr;
    m_deflate.reset();
    m_buffer.clear();
    m_pos = 0;
    m_authenticated = false;
    // A refused login stays refused for the client's life, over a new connection too: the
    // password is sent once, for providers lock an account after a few wrong ones.
    m_untrusted.reset();
    m_untrustedAccepted = false;
    if (m_server.tls) {
        auto socket = std::make_unique<QSslSocket>();
        m_tlsSocket = socket.get();
        m_socket = std::move(socket);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        bool replaceSystem = false;
        const QList<QSslCertificate> authorities = environmentAuthorities(&replaceSystem);
        if (replaceSystem)
            configuration.setCaCertificates(authorities + m_extraCertificates);
        else
            configuration.addCaCertificates(authorities + m_extraCertificates);
        m_tlsSocket->setSslConfiguration(configuration);
        // Called within the handshake: the certificate is taken only when the user trusts it
        // for this server and nothing but its issuer stood against it.
        QObject::connect(m_tlsSocket, &QSslSocket::sslErrors, [this](const QList<QSslError> &errors) {
            QSslCertificate certificate = m_tlsSocket->peerCertificate();
            ServerCertificate untrusted;
            for (const QSslError &error : errors) {
                untrusted.reasons |= reasonOf(error.error());
                if (certificate.isNull())
                    certificate = error.certificate();
            }
            untrusted.host = m_server.host;
            untrusted.port = m_server.port;
            untrusted.subject = certificateHolder(certificate);
            untrusted.issuer = issuerName(certificate);
            untrusted.validFrom = certificate.effectiveDate().toUTC();
            untrusted.validUntil = certificate.expiryDate().toUTC();
            untrusted.sha256 = certificate.digest(QCryptographicHash::Sha256);
            m_untrusted = untrusted;
            m_untrustedAccepted = untrusted.trustable() && !m_trustedSha256.isEmpty()
                                  && untrusted.sha256 == m_trustedSha256;
            if (m_untrustedAccepted)
                m_tlsSocket->ignoreSslErrors();
        });
        m_tlsSocket->connectToHostEncrypted(m_server.host, m_server.port);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(m_server.host, m_server.port);
    }
    const QDeadlineTimer deadline(m_limits.connectMs);
    while (m_socket->state() != QAbstractSocket::ConnectedState || (m_tlsSocket && !m_tlsSocket->isEncrypted())) {
        if (shouldStop && shouldStop())
            throw NntpError("stopped");
        if (m_socket->state() == QAbstractSocket::UnconnectedState
            && m_socket->error() != QAbstractSocket::UnknownSocketError)
            throw NntpError(connectFailure().toStdString());
        if (deadline.hasExpired())
            throw NntpError(m_server.tls && m_socket->state() == QAbstractSocket::ConnectedState
                                ? "the TLS handshake timed out"
                                : "the connection timed out");
        const int slice = int(std::min<qint64>(waitSliceMs, std::max<qint64>(1, deadline.remainingTime())));
        if (m_tlsSocket)
            m_tlsSocket->waitForEncrypted(slice);
        else
            m_socket->waitForConnected(slice);
        if (m_tlsSocket && m_tlsSocket->error() == QAbstractSocket::SslHandshakeFailedError)
            throw NntpError(connectFailure().toStdString());
    }
    // Commands are small and each one waits for its answer: send them at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // With many commands in flight the replies may come faster than a pass uses them (while it
    // mails): the socket then holds no more than this, and TCP holds the server back.
    m_socket->setReadBufferSize(socketReadBufferBytes);
    // A greeting of 400 is a refusal to serve (RFC 3977 5.1.1), for the caller to report.
    m_replyDeadline.setRemainingTime(m_limits.replyMs);
    return parseReply(readLine().toByteArray());
}

QString NntpClient::connectFailure() const
{
    if (const std::optional<ServerCertificate> refused = refusedCertificate())
        return refused->failure();
    const QString error = m_socket->errorString();
    switch (m_socket->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("the server at %1:%2 refused the connection: no news server listens on that port (%3)")
            .arg(m_server.host)
            .arg(m_server.port)
            .arg(error);
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("the news server %1 is not known: %2").arg(m_server.host, error);
    case QAbstractSocket::SslHandshakeFailedError:
        if (speaksNoTls(error))
            return noTlsOnPortFailure(m_server.host, m_server.port);
        return QStringLiteral("the TLS handshake with %1:%2 failed: %3")
            .arg(m_server.host)
            .arg(m_server.port)
            .arg(error);
    default:
        return QStringLiteral("%1:%2: %3").arg(m_server.host).arg(m_server.port).arg(error);
    }
}

void NntpClient::send(QByteArrayView bytes)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        throw NntpError("the server closed the connection");
    if (m_deflate) {
        const QByteArray compressed = m_deflate->compress(bytes);
        m_socket->write(compressed);
        m_socket->flush();
        return;
    }
    m_socket->write(bytes.data(), bytes.size());
    m_socket->flush();
}

void NntpClient::sendCommand(QByteArrayView line)
{
    QByteArray bytes = line.toByteArray();
    bytes += "\r\n";
    send(bytes);
}

void NntpClient::sendCommands(const QList<QByteArray> &lines)
{
    QByteArray bytes;
    for (const QByteArray &line : lines)
        bytes += line + "\r\n";
    send(bytes);
}

void NntpClient::waitForData()
{
    const QDeadlineTimer &deadline = m_replyDeadline;
    for (;;) {
        if (shouldStop && shouldStop())
            throw NntpError("stopped");
        // The limit is on the whole reply: a server that keeps sending never extends it.
        if (deadline.hasExpired())
            throw NntpTimeout("no reply from the server within " + std::to_string(m_limits.replyMs / 1000) + " s");
        // The kernel drops back to delayed ACKs after each read: ask again before every wait.
        const int one = 1;
        ::setsockopt(int(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        const int slice = int(std::min<qint64>(waitSliceMs, std::max<qint64>(1, deadline.remainingTime())));
        if (m_socket->bytesAvailable() > 0 || m_socket->waitForReadyRead(slice)) {
            const QByteArray data = m_deflate ? m_socket->read(compressedReadBytes) : m_socket->readAll();
            if (!data.isEmpty()) {
                if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
                    m_buffer.remove(0, m_pos);
                    m_pos = 0;
                }
                if (!m_deflate) {
                    m_buffer += data;
                    return;
                }
                const qsizetype before = m_buffer.size();
                try {
                    m_deflate->decompress(data, m_buffer);
                } catch (const std::runtime_error &error) {
                    throw NntpError(error.what());
                }
                if (m_buffer.size() > before)
                    return;
                continue; // a flush marker alone: nothing to read yet
            }
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            throw NntpError("the server closed the connection");
        if (deadline.hasExpired())
            throw NntpTimeout("no reply from the server within " + std::to_string(m_limits.replyMs / 1000) + " s");
    }
}

QByteArrayView NntpClient::readLine()
{
    qsizetype searchFrom = m_pos;
    for (;;) {
        const qsizetype end = m_buffer.indexOf('\n', searchFrom);
        if (end >= 0) {
            qsizetype lineEnd = end;
            if (lineEnd > m_pos && m_buffer[lineEnd - 1] == '\r')
                --lineEnd;
            const QByteArrayView line = QByteArrayView(m_buffer).sliced(m_pos, lineEnd - m_pos);
            m_pos = end + 1;
            return line;
        }
        if (m_buffer.size() - m_pos > m_limits.maxLineBytes)
            throw NntpError("a line from the server is longer than " + std::to_string(m_limits.maxLineBytes)
                            + " bytes");
        const qsizetype offsetFromPos = m_buffer.size() - m_pos;
        waitForData();
        searchFrom = m_pos + offsetFromPos;
    }
}

NntpReply NntpClient::readReply()
{
    m_replyDeadline.setRemainingTime(m_limits.replyMs);
    NntpReply reply = parseReply(readLine().toByteArray());
    if (reply.code == NntpCode::ServiceEnds)
        throw NntpError("the server is closing the connection: " + reply.line.left(200).toStdString());
    return reply;
}

bool NntpClient::readBlock(const std::function<void(QByteArrayView line)> &onLine)
{
    qsizetype bytes = 0;
    for (;;) {
        const QByteArrayView line = readLine();
        if (line.size() == 1 && line[0] == '.')
            return bytes <= m_limits.maxBlockBytes;
        bytes += line.size() + 2;
        if (bytes > m_limits.maxBlockBytes)
            continue;
        onLine(line.startsWith('.') ? line.sliced(1) : line);
    }
}

const std::optional<NetrcLogin> &NntpClient::login() const
{
    if (!m_login) {
        m_login = findServerLogin(LoginService::News, m_server.host, unattendedKeyringWait);
        if (*m_login)
            wipeSecret((*m_login)->password);
    }
    return *m_login;
}

NntpReply NntpClient::logIn()
{
    const std::optional<NetrcLogin> &login = this->login();
    if (!login)
        return {NntpCode::LoginWanted,
                "480 the server asks for a login and neither the keyring nor ~/.netrc has one for "
                    + m_server.host.toUtf8()};
    sendCommand("AUTHINFO USER " + login->login.toUtf8());
    NntpReply reply = readReply();
    if (reply.code == NntpCode::PasswordWanted) {
        sendPassword(login->login);
        reply = readReply();
    }
    m_authenticated = reply.code == NntpCode::LoggedIn;
    if (!m_authenticated)
        m_loginRefusal = reply;
    return reply;
}

void NntpClient::sendPassword(const QString &user)
{
    // A keyring that did not answer the first lookup is not waited for again in this run.
    std::optional<NetrcLogin> found = findServerLogin(LoginService::News, m_server.host, unattendedKeyringWait, user);
    QByteArray password = found ? found->password.toUtf8() : QByteArray();
    if (found)
        wipeSecret(found->password);
    const QByteArray command = "AUTHINFO PASS ";
    QByteArray line;
    // Room for the whole line first: a buffer that grows leaves copies behind.
    line.reserve(command.size() + password.size() + 2);
    line += command;
    line += password;
    line += "\r\n";
    wipeSecret(password);
    send(line);
    wipeSecret(line);
}

NntpReply NntpClient::command(QByteArrayView line)
{
    sendCommand(line);
    NntpReply reply = readReply();
    if (reply.code != NntpCode::LoginWanted || m_authenticated)
        return reply;
    if (m_loginRefusal)
        return *m_loginRefusal;
    NntpReply login = logIn();
    if (login.code != NntpCode::LoggedIn)
        return login;
    sendCommand(line);
    return readReply();
}

NntpReply NntpClient::startCompression()
{
    NntpReply reply = command("COMPRESS DEFLATE");
    if (reply.code != NntpCode::CompressionActive)
        return reply;
    m_deflate = std::make_unique<DeflateStream>();
    // The server sends nothing more before the next command; whatever did arrive after the
    // reply is compressed already.
    const QByteArray early = m_buffer.sliced(m_pos);
    m_buffer.clear();
    m_pos = 0;
    if (!early.isEmpty()) {
        try {
            m_deflate->decompress(early, m_buffer);
        } catch (const std::runtime_error &error) {
            throw NntpError(error.what());
        }
    }
    return reply;
}

void NntpClient::quit()
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const int replyMs = m_limits.replyMs;
    m_limits.replyMs = std::min(replyMs, 2000);
    try {
        sendCommand("QUIT");
        readReply();
    } catch (const NntpError &) {
    }
    m_limits.replyMs = replyMs;
    m_socket->disconnectFromHost();
}
