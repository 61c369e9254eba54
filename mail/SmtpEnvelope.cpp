// The envelope and the message: MAIL FROM within the server's SIZE limit (RFC 1870) and with
// SMTPUTF8 where an address needs it (RFC 6531), RCPT TO for each recipient, DATA, the message
// and the "." that ends it.

#include "mail/SendMail.h"

#include "mail/ComponentLife.h"
#include "mail/MessageWriter.h"
#include "mail/Recipient.h"
#include "mail/TextFields.h"
#include "mail/mime/Boundary.h"
#include "mail/mime/HeaderWords.h"
#include "mail/mime/Utf8Text.h"

#include <algorithm>
#include <filesystem>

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

// MAIL FROM, unless the message is known to be larger than the server takes.
SendMail::Step SendMail::sendMailFrom()
{
    if (const std::optional<std::uint64_t> limit = m_ehlo.sizeLimit()) {
        const std::uint64_t size = knownMessageSize();
        if (size > *limit) {
            failSend(SendMailError::Message_Too_Large, "Message too large: at least " + std::to_string(size)
                                                           + " bytes, the server takes at most "
                                                           + std::to_string(*limit));
            return m_step;
        }
    }
    if (m_utf8Addresses && refuseUtf8Addresses())
        return m_step;
    sendCommand("MAIL FROM:<" + envelopeAddress(m_fromAddress) + ">" + (m_utf8Addresses ? " SMTPUTF8" : ""));
    return Step::MailFrom;
}

// RFC 6531: an address beyond ASCII goes out in UTF-8, and only to a server that offers
// SMTPUTF8; anything else would reach it as bytes of another character set. Refused before MAIL
// FROM, as is an address that no longer fits whole in its command once in UTF-8.
bool SendMail::refuseUtf8Addresses()
{
    const std::vector<std::string> addresses = envelopeAddresses();
    const auto beyondAscii = std::find_if(addresses.begin(), addresses.end(), HasEightBit);
    if (!m_ehlo.smtpUtf8()) {
        failSend(SendMailError::Mail_Destination_Error,
                 "SMTPUTF8 not offered by " + m_smtpServer + ", which the address " + *beyondAscii + " needs");
        return true;
    }
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::size_t limit = i == 0 ? maxSenderLength - std::string_view(" SMTPUTF8").size() : maxRecipientLength;
        if (latin1ToUtf8(addresses[i]).size() > limit) {
            failSend(SendMailError::Mail_Destination_Error,
                     "The address " + addresses[i] + " is longer than " + std::to_string(limit) + " bytes in UTF-8");
            return true;
        }
    }
    return false;
}

std::vector<std::string> SendMail::envelopeAddresses() const
{
    std::vector<std::string> addresses{m_fromAddress};
    for (const StringList *list : {&m_listTo, &m_listcc, &m_listBcc}) {
        for (const std::string &line : *list)
            addresses.push_back(SplitRecipient(line).address);
    }
    return addresses;
}

std::string SendMail::envelopeAddress(const std::string &address) const
{
    return m_utf8Addresses ? latin1ToUtf8(address) : address;
}

// What the message holds at the least, without composing it: the text and the attachments'
// bytes, which every encoding keeps or makes larger. Fed text and the header are not counted;
// a message this count lets pass may still exceed the limit, and the server then refuses it.
std::uint64_t SendMail::knownMessageSize() const
{
    std::uint64_t size = messageText().crlfBytes();
    for (const std::string &path : m_attachments) {
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) {
            const std::uintmax_t bytes = std::filesystem::file_size(path, error);
            size += error ? 0 : bytes;
        }
    }
    return size;
}

MessageText SendMail::messageText() const
{
    if (m_mailPackedLines)
        return *m_mailPackedLines;
    return m_mailText;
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
    if (!writer.writeHeader({m_fromName, m_fromAddress, m_listTo, m_listcc, m_subject, m_headers, messageText(),
                             multipart, m_textCharset, m_utf8Addresses, m_cleanHeaders, m_textLineBreaks,
                             m_ownerEntity}))
        return;
    const bool text = !messageText().empty();
    if (multipart && text)
        writer.writeTextPartHeader();
    sendFedText();
    if (text)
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

// The reply to ".": the message is delivered. The connection is ended with QUIT, or kept open
// for the next send, which then starts with MAIL FROM.
SendMail::Step SendMail::mailAccepted()
{
    DoMailInfo(SendMailInfo::Mail_Accepted, {});
    m_mailSent = true;
    if (!m_keepConnectionOpen) {
        sendCommand("QUIT");
        return Step::Quit;
    }
    m_replyTimer.stop(); // an idle connection waits for the next send
    postDone();
    return Step::Idle;
}
