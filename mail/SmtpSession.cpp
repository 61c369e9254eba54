// The SMTP dialogue (RFC 821) of a send: start, connection, replies, recipients, the message
// and its end.

#include "mail/SendMail.h"

#include "mail/ComponentLife.h"
#include "mail/FieldCheck.h"
#include "mail/MessageWriter.h"
#include "mail/Recipient.h"
#include "mail/SocketErrors.h"
#include "mail/TextFields.h"
#include "mail/mime/Boundary.h"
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
    m_step = Step::Hello;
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

bool SendMail::chooseFirstRecipient()
{
    using List = RecipientCursor::List;
    if (!m_toAddress.empty()) {
        m_listTo.insert(m_listTo.begin(), m_toAddress + "|" + m_toName);
        m_recipients.skipFirstLine(List::ListTo);
    } else {
        // The first line of the first list that has one, until one has an address.
        for (const List list : {List::ListTo, List::Listcc, List::ListBcc}) {
            if (!m_toAddress.empty())
                break;
            const StringList &lines = m_recipients.lines(list);
            if (lines.empty())
                continue;
            const Recipient first = SplitRecipient(lines.front());
            m_toAddress = first.address;
            m_toName = first.name;
            m_recipients.skipFirstLine(list);
        }
    }
    if (!m_toAddress.empty())
        return true;
    DoMailError(SendMailError::Mail_Destination_Error, "Mail Destination Error");
    AbortSend();
    return false;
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
        if (m_step != Step::Recipients) {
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
    if (m_step == Step::Accepted && !reply.positiveCompletion) {
        refuseReply("Unexpected response: ", reply.text);
        return;
    }
    if (m_step == Step::Closing) {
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

// Sends a command, unless the server has replied ahead; its reply is the next the server may
// send.
void SendMail::sendCommand(std::string_view command, std::optional<std::string_view> shown)
{
    if (m_aborted || repliedOutOfSequence())
        return;
    // A command with a secret is not cut: RFC 4954 4 lets AUTH lines be longer than others.
    if (shown)
        transmit(command, "\r\n", shown);
    else
        SendLine(command);
    m_lastCommand = shown.value_or(command.substr(0, maxLineLength));
    m_awaitingReply = true;
    armReplyTimer();
}

// RFC 5321 4.3.1 (and 3.3 for the data): the server answers a command once it has read it.
// Whatever the server sent before a command (or the "." at the end of the data) goes out
// answers nothing the client sent: a server that replies ahead, or to a message it has not
// read to its end, ends the send, and the command does not go out.
bool SendMail::repliedOutOfSequence()
{
    // What the socket holds already came before the command: take it in with the rest.
    const std::string waiting = ReceiveText();
    if (CheckSocketError() || m_aborted)
        return true;
    m_replies.add(waiting);
    const std::string_view early = m_replies.pending();
    if (early.empty()) {
        if (!m_tls.closedByServer())
            return false;
        tlsClosedByServer();
        return true;
    }
    refuseReply(outOfSequence, early.substr(0, early.find("\r\n")));
    return true;
}

// Reports a reply the dialogue cannot go on from, with as much of it as a reply line may
// hold, and ends the send.
void SendMail::refuseReply(std::string_view what, std::string_view reply)
{
    DoMailError(SendMailError::Unexpected_Response,
                std::string(what) + std::string(reply.substr(0, ReplyReader::maxReplyLineLength)));
    AbortSend();
}

// What a final reply in the current step sends, and the step that follows.
SendMail::Step SendMail::answerFinalReply(const ReplyLine &reply)
{
    switch (m_step) {
    case Step::Greeting:
        return greet();
    case Step::Ehlo:
        return answerEhlo();
    case Step::StartTls:
        // RFC 3207 5: whatever came with the reply is no part of the session that follows.
        if (repliedOutOfSequence())
            return m_step;
        beginTls();
        return m_step;
    case Step::Handshake:
        break; // the handshake reads no replies
    case Step::Auth:
        return answerAuth(reply);
    case Step::Hello:
        return afterHello();
    case Step::MailFrom:
        sendRecipient(m_toAddress);
        m_recipients.start();
        return Step::Recipients;
    case Step::Recipients:
        // A refused recipient is answered like an accepted one: the next goes out.
        if (const std::optional<std::string> line = m_recipients.next()) {
            sendRecipient(SplitRecipient(*line).address);
            return Step::Recipients;
        }
        sendCommand("DATA");
        return Step::Message;
    case Step::Message:
        sendMessage();
        return Step::Accepted;
    case Step::Accepted:
        return mailAccepted();
    case Step::Closing:
        break; // HandleReply ends the session
    }
    return m_step;
}

// The reply to ".": the message is delivered. The connection is ended with QUIT, or kept open
// for the next send, which then starts with MAIL FROM.
SendMail::Step SendMail::mailAccepted()
{
    DoMailInfo(SendMailInfo::Mail_Accepted, {});
    m_mailSent = true;
    if (!m_keepConnectionOpen) {
        sendCommand("QUIT");
        return Step::Closing;
    }
    m_replyTimer.stop(); // an idle connection waits for the next send
    postDone();
    return Step::Accepted;
}

// RCPT TO for one address, which becomes the current recipient. Display names never go into
// the command.
void SendMail::sendRecipient(const std::string &address)
{
    m_currentRecipient = address;
    sendCommand("RCPT TO:<" + envelopeAddress(address) + ">");
    if (!m_aborted)
        DoMailInfo(SendMailInfo::Recipient_Sent, address);
}

// The reply to DATA: the whole message, then ".".
void SendMail::sendMessage()
{
    beginMessageData();
    MessageWriter writer(*this, newBoundary());
    const bool multipart = !m_attachments.empty();
    if (!writer.writeHeader({m_fromName, m_fromAddress, m_listTo, m_listcc, m_subject, m_headers, m_mailText, multipart,
                             m_textCharset, m_utf8Addresses}))
        return;
    if (multipart && !m_mailText.empty())
        writer.writeTextPartHeader();
    sendFedText();
    if (!m_mailText.empty())
        writer.writeText();
    if (multipart) {
        for (std::size_t line = 1; line <= m_attachments.size(); ++line) {
            if (m_aborted)
                return;
            const std::string path = m_attachments[line - 1];
            writer.writeAttachment(path, slotFor(line));
        }
        writer.writeClosingBoundary();
    }
    endMessageData();
}

// What the owner's OnFeedData hands over, piece by piece, until it hands over nothing.
void SendMail::sendFedText()
{
    m_feedContinues = true;
    std::size_t fed = 0;
    while (m_onFeedData && m_feedContinues && !m_aborted) {
        m_feedText.clear();
        callOut(this, [&] { m_onFeedData(this, m_feedText); });
        if (m_feedText.empty()) {
            m_feedContinues = false;
        } else {
            fed += m_feedText.size();
            DoMailInfo(SendMailInfo::Text_Progress, std::to_string(fed));
            SendText(m_feedText);
        }
    }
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

// The server ended the TLS session with close_notify: the connection ends here, at once.
void SendMail::tlsClosedByServer()
{
    Close();
    connectionEnded("Prematurely Disconnected: the server ended the TLS session");
}

// The server closed the connection, or answered QUIT.
void SendMail::connectionEnded(std::string_view error)
{
    m_replyTimer.stop();
    DoMailInfo(SendMailInfo::Server_Disconnected, {});
    if (!m_mailSent)
        DoMailError(SendMailError::Prematurely_Disconnected, error);
    postDone();
    // The connection is gone: a message still going out (this ran from inside its send loop)
    // stops here instead of failing again on the closed socket.
    m_aborted = true;
    m_output.clear();
    m_pieces.clear();
}

void SendMail::ConnectTimedOut()
{
    DoMailError(SendMailError::Timeout, "Connection timed out");
    AbortSend();
}

// RFC 5321 4.5.3.2.6: the reply to the end of the data is awaited ten minutes at least. The
// server may be delivering the message meanwhile, and a client that gives up sooner sends it
// again: a second copy.
void SendMail::armReplyTimer()
{
    if (m_timeoutReply <= 0 || m_aborted)
        return;
    const bool endOfData = m_step == Step::Message && !m_inMessage && m_awaitingReply;
    m_replyTimer.start(
        std::chrono::seconds(endOfData ? std::max(m_timeoutReply, endOfDataReplySeconds) : m_timeoutReply));
}

void SendMail::replyTimedOut()
{
    if (m_aborted || !m_busy)
        return;
    DoMailError(SendMailError::Timeout, m_step == Step::Handshake ? "TLS handshake timed out" : "Reply timed out");
    AbortSend();
}
