// The primitives through which the mail component talks to its socket: lines, texts and
// blocks out, server text in, socket errors reported once, and the end of a failed send.

#include "mail/SendMail.h"

#include "mail/SocketErrors.h"
#include "mail/mime/Sizes.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace {

// What the component gathers before it hands the socket one larger piece. Every piece is
// still reported as Data_Sent on its own, in order; only the socket calls are fewer.
constexpr std::size_t outputChunk = 256 * 1024;

// What one read of server text takes at most.
constexpr std::int32_t receiveCapacity = 2048;

} // namespace

void SendMail::SendLine(std::string_view text)
{
    transmit(text.substr(0, maxLineLength), "\r\n");
}

void SendMail::SendText(std::string_view text)
{
    transmit(text, {});
}

void SendMail::SendData(const char *data, std::size_t length)
{
    transmit(std::string_view(data, length), {});
}

void SendMail::transmit(std::string_view text, std::string_view lineEnd, std::optional<std::string_view> shown)
{
    if (m_aborted)
        return;
    const std::size_t start = m_output.size();
    if (m_inMessage) {
        m_stuffer.append(m_output, text);
        m_stuffer.append(m_output, lineEnd);
    } else {
        m_output += text;
        m_output += lineEnd;
    }
    if (shown)
        DoMailInfo(SendMailInfo::Data_Sent, std::string(*shown) + std::string(lineEnd));
    else
        DoMailInfo(SendMailInfo::Data_Sent, std::string_view(m_output).substr(start));
    // Commands go out at once; the message is gathered into larger pieces.
    if (!m_inMessage || m_output.size() >= outputChunk)
        flushToSocket();
}

void SendMail::flushToSocket()
{
    // Over TLS the socket gets the session's records: the text sealed, or the handshake's own.
    if (m_tls.active() && !m_output.empty()) {
        const bool sealed = m_tls.seal(m_output);
        m_output.clear();
        if (!sealed) {
            failSend(SendMailError::Tls_Error, m_tls.failure());
            return;
        }
    }
    std::string &wire = m_tls.active() ? m_tls.outgoing() : m_output;
    std::size_t sent = 0;
    while (!m_aborted && sent < wire.size()) {
        processPendingMessages();
        if (m_aborted)
            return; // AbortSend dropped the output
        const std::size_t rest = std::min<std::size_t>(wire.size() - sent, 1 << 30);
        const std::int32_t taken = SendBuffer(wire.data() + sent, std::int32_t(rest));
        if (CheckSocketError())
            return;
        if (taken > 0) {
            sent += std::size_t(taken);
            armReplyTimer(); // the server is taking the message: wait afresh
        } else {
            waitUntilWritable();
        }
    }
    wire.clear();
}

void SendMail::waitUntilWritable()
{
    // The socket posts FD_WRITE once it can take data again after a send that would block;
    // waiting for the next event instead of spinning keeps the processor free. The short
    // timer bounds the wait should no event come at all.
    QTimer::singleShot(50, QCoreApplication::instance(), [] {});
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void SendMail::beginMessageData()
{
    m_inMessage = true;
    m_stuffer.reset();
}

void SendMail::endMessageData()
{
    if (m_aborted)
        return;
    // RFC 5321 4.1.1.4: the message ends with CR LF "." CR LF, whatever the fed text left.
    if (!m_stuffer.atLineStart())
        SendText("\r\n");
    m_inMessage = false;
    // The rest of the message goes out with the "." in one write: a write of its own would
    // wait for the acknowledgement of the one before (Nagle's algorithm against delayed ACKs).
    sendCommand(".");
}

// Server text: what one read returned, or over TLS what it completed of the session's records
// together with what they held already.
std::string SendMail::ReceiveText()
{
    std::string received = receiveFromSocket();
    if (!m_tls.established())
        return received;
    m_tls.receive(received);
    std::string text;
    if (!m_tls.open(text)) {
        failSend(SendMailError::Tls_Error, m_tls.failure());
        return {};
    }
    return text;
}

std::string SendMail::receiveFromSocket()
{
    char buffer[receiveCapacity];
    const int received = ReceiveBuffer(buffer, receiveCapacity);
    if (received <= 0)
        return {};
    // Every byte, a NUL too: the reply reader judges what the server sent.
    return std::string(buffer, std::size_t(received));
}

bool SendMail::CheckSocketError()
{
    if (m_aborted || LastError() == 0)
        return false;
    const MappedSocketError mapped = mapSocketError(LastError());
    DoMailError(mapped.code, mapped.text);
    AbortSend();
    return true;
}

void SendMail::AbortSend()
{
    if (m_aborted)
        return;
    m_toAddress.clear();
    m_toName.clear();
    m_listTo.clear();
    m_listcc.clear();
    m_listBcc.clear();
    m_aborted = true;
    m_output.clear();
    m_tls.end();
    m_inMessage = false;
    m_replyTimer.stop();
    Close();
    postDone();
}
