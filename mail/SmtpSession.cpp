// The SMTP session (RFC 821) of a send: its start, the connection, and each final reply handed
// to the step that awaits it, which the files beside this one carry out: the greeting and TLS
// (SmtpHello.cpp), the login (SmtpLogin.cpp), the envelope and the message (SmtpEnvelope.cpp),
// over a command and its reply (SmtpCommand.cpp) and the output queue (Transmission.cpp).

#include "mail/SendMail.h"

#include "mail/ComponentLife.h"
#include "mail/FieldCheck.h"
#include "mail/Recipient.h"
#include "mail/SocketErrors.h"
#include "mail/mime/HeaderWords.h"

#include <algorithm>

void SendMail::StartSend()
{
    if (m_busy) {
        DoMailInfo(SendMailInfo::Send_Busy, {});
        return;
    }
    OnTimeout = [this](QObject *) { enterComponent([this] { ConnectTimedOut(); }); };
    m_aborted = false;
    m_busy = true;
    m_mailSent = false;
    m_lastCommand.clear();
    m_lastReply.clear();
    m_lastMailError = SendMailError::No_Error;
    m_recipients.reset();
    m_output.clear();
    m_inMessage = false;
    m_awaitingReply = false;
    m_readDeferred = false;
    m_tokenRefused = false;

    if (refuseUnsafeFields() || !chooseFirstRecipient())
        return;
    const std::vector<std::string> addresses = envelopeAddresses();
    m_utf8Addresses = std::any_of(addresses.begin(), addresses.end(), HasEightBit);
    if (Connected())
        continueOnKeptConnection();
    else if (!refuseCaFile())
        connectToServer();
}

// A connection kept open by the previous send: go on as if HELO had been answered, with a
// reply of one blank, which is positive and final.
void SendMail::continueOnKeptConnection()
{
    m_step = Step::Helo;
    m_replies.clear();
    m_awaitingReply = true;
    m_replyInProgress = true;
    HandleReply(ReplyLine(" "));
    m_replyInProgress = false;
    armReplyTimer();
}

void SendMail::connectToServer()
{
    if (m_serverNamesNothing) {
        // Refused as the sockets library refuses a connect to the broadcast address, which is
        // what the text would otherwise come to; nothing is started.
        const MappedSocketError refused = mapSocketError(winsock::WSAEACCES);
        DoMailError(refused.code, refused.text);
        AbortSend();
        return;
    }
    m_tls.end();
    setWinsockStarted(true);
    if (!WinsockStarted()) {
        // The misspelling is this report's own text, which owners may compare; the socket
        // errors' "Winsock not initialized" is a different report.
        DoMailError(SendMailError::Winsock_Not_Initialized, "Winsock not initiliazed");
        AbortSend();
        return;
    }
    OnConnect = [this](QObject *) { enterComponent([this] { SocketConnected(); }); };
    OnRead = [this](QObject *) { enterComponent([this] { DataArrived(); }); };
    OnDisconnect = [this](QObject *) { enterComponent([this] { SocketClosed(); }); };
    CreateSocket();
    if (CheckSocketError())
        return;
    if (!m_serverAddress.empty()) {
        SetAddress(m_serverAddress);
        SetPort(m_smtpPort);
        Connect();
        CheckSocketError();
    } else {
        DoMailInfo(SendMailInfo::Resolving_Host, m_serverHostName);
        LookupHost(m_serverHostName);
        CheckSocketError();
    }
}

// A text that would break the command or header line it goes into (a line break, an address
// that closes its brackets or does not fit, a header line that is none) refuses the send before
// anything goes to the server.
bool SendMail::refuseUnsafeFields()
{
    std::string fault = unsendableField({m_fromName, m_fromAddress, m_toName, m_toAddress, m_subject, m_listTo,
                                         m_listcc, m_listBcc, m_headers, m_attachments});
    if (const std::string heloFault = unsendableHeloName(m_heloName); fault.empty() && !heloFault.empty())
        fault = "HeloName " + heloFault;
    if (fault.empty() && m_ownerEntity && !m_attachments.empty())
        fault = "OwnerEntity is set and Attachments has lines: the owner's entity is the whole message";
    if (fault.empty())
        return false;
    DoMailError(SendMailError::Unknown_Error, fault);
    AbortSend();
    return true;
}

// A CA file that cannot serve is named before a connection is made, as it would end the send at
// the handshake anyway; a kept connection has passed its handshake.
bool SendMail::refuseCaFile()
{
    if (m_security == SmtpSecurity::None || !m_verifyCertificates || m_caFile.empty())
        return false;
    const std::string fault = TlsChannel::caFileFault(m_caFile);
    if (fault.empty())
        return false;
    DoMailError(SendMailError::Tls_Error, fault);
    AbortSend();
    return true;
}

void SendMail::DoLookupDone()
{
    enterComponent([this] {
        if (CheckSocketError())
            return;
        UseLookupAddress();
        SetPort(m_smtpPort);
        m_serverAddress = AddressText();
        DoMailInfo(SendMailInfo::Host_Resolved, m_serverAddress);
        Connect();
        CheckSocketError();
    });
}

void SendMail::SocketConnected()
{
    if (CheckSocketError())
        return;
    m_step = Step::Greeting;
    DoMailInfo(SendMailInfo::Server_Connected, m_serverAddress);
    m_replies.clear();
    m_replyContinues = false;
    m_mailSent = false;
    m_awaitingReply = true; // the greeting
    m_ehlo.clear();
    m_authenticated = false;
    armReplyTimer();
    if (m_security == SmtpSecurity::ImplicitTls) {
        // RFC 8314 3.3: TLS from the first byte; the greeting comes through it.
        m_replyInProgress = true;
        beginTls();
        m_replyInProgress = false;
        if (m_readDeferred)
            DataArrived();
    }
}

// One read per notification, so the event loop (and with it the reply timer) runs between the
// reads of a server that never stops sending. The sockets library notifies again after a read
// while more is waiting; a notification that came while a line was being handled was not read
// for, so the call that handled the line reads once more.
void SendMail::DataArrived()
{
    if (m_aborted)
        return;
    if (m_replyInProgress) {
        m_readDeferred = true;
        return;
    }
    do {
        m_readDeferred = false;
        // The handshake takes what arrives until it is done; text that came with its end is
        // read at once.
        if (m_step == Step::Handshake && !continueHandshake())
            continue;
        const std::string received = ReceiveText();
        if (CheckSocketError())
            return;
        if (!received.empty()) {
            m_replies.add(received);
            handleReceivedLines();
        }
        // What came before the server's close_notify is handled; nothing comes after it.
        if (!m_aborted && m_tls.closedByServer()) {
            tlsClosedByServer();
            return;
        }
        if (received.empty())
            return;
    } while (m_readDeferred && !m_aborted);
}

// Every complete line in turn; then what stops the reading: a fault in the next line, or an
// unfinished line too long to be one.
void SendMail::handleReceivedLines()
{
    while (const std::optional<ReplyLine> reply = m_replies.next()) {
        m_replyInProgress = true;
        HandleReply(*reply);
        m_replyInProgress = false;
        if (m_aborted)
            return;
    }
    switch (m_replies.fault()) {
    case ReplyFault::NulByte:
        refuseReply("Reply holds a NUL byte: ", m_replies.beforeFault());
        return;
    case ReplyFault::BareLineFeed:
        refuseReply("Reply line ended by LF alone: ", m_replies.beforeFault());
        return;
    case ReplyFault::None:
        break;
    }
    if (m_replies.overlong())
        refuseReply("Unexpected response: ", m_replies.pending());
}

void SendMail::HandleReply(const ReplyLine &reply)
{
    if (!m_tokenRefused)
        m_lastReply = reply.text;
    DoMailInfo(SendMailInfo::Reply_Received, reply.text);
    m_replyContinues = reply.continued;
    if (!m_awaitingReply) {
        refuseReply(outOfSequence, reply.text);
        return;
    }
    if (m_step == Step::Ehlo)
        m_ehlo.add(reply.text);
    // RFC 5321 4.1.4: a server that does not know EHLO answers 500 or 502 and gets HELO.
    if (reply.negative && !(m_step == Step::Ehlo && m_ehlo.refused())) {
        if (m_step == Step::Auth && !m_tokenMechanism.empty()) {
            if (!reply.continued)
                endRefusedTokenLogin(reply.text);
            return;
        }
        if (m_step != Step::RcptTo) {
            refuseNegativeReply(reply.text);
            return;
        }
        DoMailInfo(SendMailInfo::Recipient_Refused, m_currentRecipient);
    }
    if (reply.continued || m_aborted)
        return;
    m_awaitingReply = false;
    m_replyTimer.stop(); // nothing is awaited from the server until the next command goes out
    // RFC 5321 4.2.5: only a positive completion reply to the end of the data means that the
    // server has taken responsibility for the message.
    if (m_step == Step::EndOfData && !reply.positiveCompletion) {
        refuseReply("Unexpected response: ", reply.text);
        return;
    }
    if (m_step == Step::Quit) {
        // RFC 5321 4.1.1.10: the reply to QUIT ends the session; nothing more is to come.
        Close();
        connectionEnded();
        return;
    }
    // An abort while the reply is answered leaves the step as it was.
    const Step next = answerFinalReply(reply);
    if (!m_aborted)
        m_step = next;
}

// A negative final reply ends the send, with the error of what it answered.
void SendMail::refuseNegativeReply(std::string_view reply)
{
    if (m_step == Step::Auth)
        failSend(SendMailError::Authentication_Failed, loginRefusal(reply));
    else if (m_step == Step::StartTls)
        failSend(SendMailError::Tls_Error, "STARTTLS refused: " + std::string(reply));
    else
        refuseReply("Unexpected response: ", reply);
}

// What a final reply sends, as the step that awaited it decides, and the step that follows.
SendMail::Step SendMail::answerFinalReply(const ReplyLine &reply)
{
    switch (m_step) {
    case Step::Greeting:
        return greet();
    case Step::Ehlo:
        // Without EHLO the server offers no extension: whatever needs one is refused after HELO.
        return m_ehlo.refused() ? sendHelo() : afterHello();
    case Step::Helo:
        return afterHello();
    case Step::StartTls:
        // RFC 3207 5: whatever came with the reply is no part of the session that follows.
        if (repliedOutOfSequence())
            return m_step;
        beginTls();
        return m_step;
    case Step::Handshake:
        break; // the handshake reads no replies
    case Step::Auth:
        return answerAuth(reply) ? afterHello() : Step::Auth;
    case Step::MailFrom:
        sendRecipient(m_toAddress);
        m_recipients.start();
        return Step::RcptTo;
    case Step::RcptTo:
        // A refused recipient is answered like an accepted one: the next goes out.
        if (const std::optional<std::string> line = m_recipients.next()) {
            sendRecipient(SplitRecipient(*line).address);
            return Step::RcptTo;
        }
        sendCommand("DATA");
        return Step::Data;
    case Step::Data:
        sendMessage();
        return Step::EndOfData;
    case Step::EndOfData:
        return mailAccepted();
    case Step::Idle:
    case Step::Quit:
        break; // nothing is awaited between sends; HandleReply ends the session at QUIT's reply
    }
    return m_step;
}

// The server has answered EHLO or HELO (or a kept connection goes on, or the login is done):
// protection first, then the login, then the message.
SendMail::Step SendMail::afterHello()
{
    if (m_security == SmtpSecurity::StartTls && !m_tls.active()) {
        // No fall back to plain text: the owner asked for protection.
        if (!m_ehlo.startTls()) {
            failSend(SendMailError::Tls_Error, "STARTTLS not offered by " + m_smtpServer);
            return m_step;
        }
        sendCommand("STARTTLS");
        return Step::StartTls;
    }
    if (!loginUser().empty() && !m_authenticated)
        return authenticate();
    return sendMailFrom();
}

void SendMail::SocketClosed()
{
    if (m_aborted || CheckSocketError())
        return;
    if (m_step == Step::Handshake) {
        failSend(SendMailError::Tls_Error, "TLS handshake failed: the server closed the connection");
        return;
    }
    // RFC 8446 6.1: over TLS only close_notify ends the server's text. A connection that ends
    // within a reply without it may have been cut by anyone on the path.
    if (m_tls.active() && !m_tls.closedByServer()
        && (m_replyContinues || !m_replies.pending().empty() || m_tls.holdsPartialRecord())) {
        failSend(SendMailError::Tls_Error, "Reply truncated: the connection ended without TLS close_notify");
        return;
    }
    connectionEnded();
}

void SendMail::ConnectTimedOut()
{
    DoMailError(SendMailError::Timeout, "Connection timed out");
    AbortSend();
}

void SendMail::replyTimedOut()
{
    if (m_aborted || !m_busy)
        return;
    if (m_tokenRefused) {
        AbortSend(); // the send's error is told: QUIT went unanswered
        return;
    }
    DoMailError(SendMailError::Timeout, m_step == Step::Handshake ? "TLS handshake timed out" : "Reply timed out");
    AbortSend();
}
