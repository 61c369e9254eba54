// The greeting answered with EHLO (RFC 5321 4.1.1.1) or HELO, and TLS: after STARTTLS
// (RFC 3207) or from the connection on (RFC 8314).

#include "mail/SendMail.h"

bool SendMail::wantsEhlo() const
{
    return m_security != SmtpSecurity::None || !loginUser().empty() || m_utf8Addresses;
}

std::string SendMail::heloName()
{
    if (!m_heloName.empty())
        return m_heloName;
    if (!m_qualifiedHelo)
        return LocalHostName();
    const std::string name = fullyQualifiedHostName();
    return name.empty() ? "[" + localAddressText() + "]" : name;
}

// The greeting is answered with EHLO when an extension may be needed, and otherwise with HELO,
// as the dialogue was first designed.
SendMail::Step SendMail::greet()
{
    if (!wantsEhlo()) {
        sendCommand("HELO " + heloName());
        return Step::Helo;
    }
    m_ehlo.clear();
    sendCommand("EHLO " + heloName());
    return Step::Ehlo;
}

// HELO after a refused EHLO (RFC 5321 4.1.4: a server that does not know EHLO answers 500 or
// 502).
SendMail::Step SendMail::sendHelo()
{
    m_ehlo.clear();
    sendCommand("HELO " + heloName());
    return Step::Helo;
}

// Starts the handshake: after the reply to STARTTLS, or at the connection for implicit TLS.
void SendMail::beginTls()
{
    if (!m_tls.begin({m_smtpServer, m_caFile, m_verifyCertificates, m_trustedCertificate})) {
        failSend(SendMailError::Tls_Error, m_tls.failure());
        return;
    }
    m_step = Step::Handshake;
    driveHandshake();
}

// Feeds the handshake what one read returned. True once the handshake is done and the send
// goes on.
bool SendMail::continueHandshake()
{
    m_replyInProgress = true;
    const std::string received = receiveFromSocket();
    if (!CheckSocketError()) {
        m_tls.receive(received);
        driveHandshake();
    }
    m_replyInProgress = false;
    return !m_aborted && m_step != Step::Handshake;
}

void SendMail::driveHandshake()
{
    const TlsChannel::Progress progress = m_tls.handshake();
    if (progress == TlsChannel::Progress::Failed) {
        failSend(SendMailError::Tls_Error, m_tls.failure());
        return;
    }
    flushToSocket(); // the handshake's next records
    if (m_aborted)
        return;
    if (progress == TlsChannel::Progress::Done) {
        tlsEstablished();
        return;
    }
    // The server's records are awaited: from the client's last ones, however slowly they come.
    if (!m_replyTimer.isActive())
        armReplyTimer();
}

void SendMail::tlsEstablished()
{
    DoMailInfo(SendMailInfo::Tls_Started, m_tls.description());
    if (m_security == SmtpSecurity::ImplicitTls) {
        m_step = Step::Greeting; // awaited since the connection, now through TLS
        armReplyTimer();
        return;
    }
    // RFC 3207 4.2: what the server said before is forgotten; it is asked again.
    m_ehlo.clear();
    sendCommand("EHLO " + heloName());
    if (!m_aborted)
        m_step = Step::Ehlo;
}
