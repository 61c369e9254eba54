// A command and its reply: a command goes out only when the server has not replied ahead, and a
// reply the dialogue cannot go on from, or the end of the connection, ends the send.

#include "mail/SendMail.h"

#include "mail/mime/Sizes.h"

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
    if (!m_mailSent && !m_tokenRefused)
        DoMailError(SendMailError::Prematurely_Disconnected, error);
    postDone();
    // The connection is gone: a message still going out (this ran from inside its send loop)
    // stops here instead of failing again on the closed socket.
    m_aborted = true;
    m_output.clear();
    m_pieces.clear();
}
