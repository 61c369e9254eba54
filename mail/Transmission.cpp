// The output queue and the socket beneath the session: lines, texts and blocks out, server
// text in, the reply timer, socket errors reported once, and the end of a failed send.

#include "mail/SendMail.h"

#include "mail/ComponentLife.h"
#include "mail/SocketErrors.h"
#include "mail/mime/Sizes.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>

namespace {

// What the component gathers before it hands the socket one larger piece. Every piece is
// still reported as Data_Sent on its own, in order, once the socket has taken it; only the
// socket calls are fewer.
constexpr std::size_t outputChunk = 256 * 1024;
// Over TLS a piece is held three times at once (the text, OpenSSL's buffer of its records and
// the records waiting for the socket): a smaller one keeps the peak memory 0.7 MB lower at the
// same speed (bench/README.md).
constexpr std::size_t tlsOutputChunk = 64 * 1024;

// The most text a TLS record holds (RFC 8446 5.1).
constexpr std::size_t tlsRecordText = 16384;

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
    if (m_inMessage) {
        m_stuffer.append(m_output, text);
        m_stuffer.append(m_output, lineEnd);
    } else {
        m_output += text;
        m_output += lineEnd;
    }
    if (shown)
        m_pieces.push_back({m_output.size(), std::string(*shown) + std::string(lineEnd)});
    else
        m_pieces.push_back({m_output.size(), std::nullopt});
    // Commands go out at once; the message is gathered into larger pieces.
    if (!m_inMessage || m_output.size() >= (m_tls.active() ? tlsOutputChunk : outputChunk))
        flushToSocket();
}

// Hands what was gathered to the socket. Each piece is reported as Data_Sent once the socket
// has taken all of it, so that after an abort the reports name only bytes the socket was given.
// Over TLS the socket gets the session's records instead: the text sealed a record's worth at a
// time, so that a piece counts as taken once the record that ends it is, or the handshake's own.
// The reply timer runs only while the socket takes nothing: waiting for the server to read,
// never reading the owner's input or files between pieces.
void SendMail::flushToSocket()
{
    std::vector<SealedText> sealed;
    if (m_tls.active() && !sealOutput(sealed))
        return;
    std::string &wire = m_tls.active() ? m_tls.outgoing() : m_output;
    std::size_t sent = 0;
    std::size_t textTaken = 0;
    std::size_t sealedTaken = 0;
    std::size_t reportedPieces = 0;
    std::size_t pieceStart = 0;
    const auto reportTaken = [&] {
        if (!m_tls.active())
            textTaken = sent;
        for (; sealedTaken < sealed.size() && sealed[sealedTaken].wireEnd <= sent; ++sealedTaken)
            textTaken = sealed[sealedTaken].textEnd;
        while (!m_aborted && reportedPieces < m_pieces.size() && m_pieces[reportedPieces].end <= textTaken) {
            const OutputPiece &piece = m_pieces[reportedPieces++];
            DoMailInfo(SendMailInfo::Data_Sent,
                       piece.shown ? *piece.shown
                                   : std::string_view(m_output).substr(pieceStart, piece.end - pieceStart));
            pieceStart = piece.end;
        }
    };
    reportTaken(); // empty pieces, which take nothing
    while (!m_aborted && sent < wire.size()) {
        callOut(this, [] { processPendingMessages(); });
        if (m_aborted)
            return; // AbortSend dropped the output
        const std::size_t rest = std::min<std::size_t>(wire.size() - sent, 1 << 30);
        const std::int32_t taken = SendBuffer(wire.data() + sent, std::int32_t(rest));
        if (CheckSocketError())
            return;
        if (taken > 0) {
            sent += std::size_t(taken);
            m_replyTimer.stop(); // the server is taking the message
            reportTaken();
        } else {
            if (!m_replyTimer.isActive())
                armReplyTimer();
            waitUntilWritable();
        }
    }
    // A command with a secret (shown otherwise) leaves no copy of it behind.
    if (std::any_of(m_pieces.begin(), m_pieces.end(), [](const OutputPiece &piece) { return piece.shown; }))
        wipeText(m_output);
    wire.clear();
    m_output.clear();
    m_pieces.clear();
}

// Seals m_output into the session's records, noting where each record's text and its bytes on
// the wire end; false when the session failed, which ends the send.
bool SendMail::sealOutput(std::vector<SealedText> &sealed)
{
    for (std::size_t at = 0; at < m_output.size();) {
        const std::size_t length = std::min(tlsRecordText, m_output.size() - at);
        if (!m_tls.seal(std::string_view(m_output).substr(at, length))) {
            failSend(SendMailError::Tls_Error, m_tls.failure());
            return false;
        }
        at += length;
        sealed.push_back({at, m_tls.outgoing().size()});
    }
    return true;
}

void SendMail::waitUntilWritable()
{
    // The socket posts FD_WRITE once it can take data again after a send that would block;
    // waiting for the next event instead of spinning keeps the processor free. The short
    // timer bounds the wait should no event come at all.
    QTimer::singleShot(50, QCoreApplication::instance(), [] {});
    callOut(this, [] { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); });
}

void SendMail::beginMessageData()
{
    m_inMessage = true;
    m_stuffer.reset();
}

// Server text: what one read returned, or over TLS what it completed of the session's records
// together with what they held already. Once a session is started every byte goes into it,
// never to the reply reader, whatever state the session is in.
std::string SendMail::ReceiveText()
{
    std::string received = receiveFromSocket();
    if (!m_tls.active())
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

// RFC 5321 4.5.3.2.6: the reply to the end of the data is awaited ten minutes at least. The
// server may be delivering the message meanwhile, and a client that gives up sooner sends it
// again: a second copy.
void SendMail::armReplyTimer()
{
    if (m_timeoutReply <= 0 || m_aborted)
        return;
    // The "." goes out while the reply to DATA is still being answered.
    const bool endOfData = m_step == Step::Data && !m_inMessage && m_awaitingReply;
    m_replyTimer.start(
        std::chrono::seconds(endOfData ? std::max(m_timeoutReply, endOfDataReplySeconds) : m_timeoutReply));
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

void SendMail::failSend(SendMailError error, std::string_view text)
{
    DoMailError(error, text);
    AbortSend();
}

// A send that failed leaves no recipient for the next.
void SendMail::clearRecipients()
{
    m_toAddress.clear();
    m_toName.clear();
    m_listTo.clear();
    m_listcc.clear();
    m_listBcc.clear();
}

void SendMail::AbortSend()
{
    if (m_aborted)
        return;
    clearRecipients();
    m_aborted = true;
    wipeText(m_output);
    m_pieces.clear();
    m_loginAnswers.clear();
    m_tls.end();
    m_inMessage = false;
    m_replyTimer.stop();
    Close();
    postDone();
}
