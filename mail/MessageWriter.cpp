// The message as it goes out after DATA: header block, text, attachment parts, closing boundary.

#include "mail/MessageWriter.h"

#include "mail/AttachmentFile.h"
#include "mail/ChooseAttachmentEncoding.h"
#include "mail/Recipient.h"
#include "mail/mime/HeaderFolding.h"
#include "mail/mime/HeaderWords.h"
#include "mail/mime/MimeParameter.h"
#include "mail/mime/QuotedPrintable.h"
#include "mail/mime/Sizes.h"
#include "mail/mime/Utf8Text.h"

#include <algorithm>

namespace {

// A recipient's header line: "Name <address>" with the name as EncodeDisplayName writes it, or
// the bare address followed by `bareEnd`.
std::string recipientLine(std::string_view field, const std::string &line, std::string_view bareEnd, bool utf8Addresses)
{
    Recipient recipient = SplitRecipient(line);
    if (utf8Addresses)
        recipient.address = latin1ToUtf8(recipient.address);
    std::string result(field);
    if (recipient.name.empty())
        return result.append(recipient.address).append(bareEnd);
    return result.append(EncodeDisplayName(recipient.name, maxEncodedLineLength - field.size()))
        .append(" <")
        .append(recipient.address)
        .append(">");
}

} // namespace

MessageWriter::MessageWriter(MessageSink &sink, std::string_view boundary)
    : m_sink(sink)
    , m_boundary(boundary)
{
}

bool MessageWriter::writeHeader(const MessageHeader &header)
{
    const std::string_view from = "From: ";
    sendHeaderLine(std::string(from) + EncodeDisplayName(header.fromName, maxEncodedLineLength - from.size()) + " <"
                   + (header.utf8Addresses ? latin1ToUtf8(header.fromAddress) : std::string(header.fromAddress)) + ">");
    // A To: line ends its bare address with ";", a cc: line does not; Bcc recipients are named
    // nowhere.
    for (const std::string &line : header.to) {
        if (m_sink.aborted())
            return false;
        sendHeaderLine(recipientLine("To: ", line, ";", header.utf8Addresses));
    }
    for (const std::string &line : header.cc) {
        if (m_sink.aborted())
            return false;
        sendHeaderLine(recipientLine("cc: ", line, {}, header.utf8Addresses));
    }
    if (!header.subject.empty())
        sendHeaderLine(EncodeHeaderLine("Subject: " + std::string(header.subject), header.textCharset));
    m_sink.SendLine("Mime-Version: 1.0");

    m_text = header.text;
    m_textCharset = header.textCharset;
    // One look at each line for both, stopping once both are known.
    m_eightBitText = false;
    m_quotedPrintableText = false;
    m_text.forEach([&](std::string_view line) {
        m_eightBitText = m_eightBitText || HasEightBit(line);
        m_quotedPrintableText = m_quotedPrintableText || needsQuotedPrintable(line);
        return !(m_eightBitText && m_quotedPrintableText);
    });
    if (header.multipart)
        m_sink.SendLine("Content-Type: multipart/mixed; boundary=\"" + m_boundary + "\"");
    else
        sendTextType();
    for (const std::string &line : header.headers)
        sendHeaderLine(EncodeHeaderLine(line));
    m_sink.SendLine("");
    return true;
}

void MessageWriter::sendTextType()
{
    // 8-bit text is in the owner's character set; plain text is ASCII (RFC 1521 7.1.1).
    m_sink.SendLine("Content-Type: text/plain; charset=\"" + std::string(m_eightBitText ? m_textCharset : "us-ascii")
                    + "\"");
    if (m_quotedPrintableText)
        m_sink.SendLine("Content-Transfer-Encoding: quoted-printable");
}

void MessageWriter::writeTextPartHeader()
{
    m_sink.SendLine("--" + m_boundary);
    sendTextType();
    m_sink.SendLine("");
}

void MessageWriter::writeText()
{
    // The text as one run of lines, each followed by CR LF, cut into blocks of textBlockSize
    // bytes; the blocks are gathered from the lines, never the whole text at once.
    m_sink.DoMailInfo(SendMailInfo::Text_Size, std::to_string(m_text.crlfBytes()));
    int column = 0; // of the quoted-printable output, across blocks
    std::size_t done = 0;
    std::string block;
    block.reserve(textBlockSize);
    const auto sendBlock = [&] {
        if (m_quotedPrintableText)
            m_sink.SendText(EncodeQuotedPrintable(block, column));
        else
            m_sink.SendData(block.data(), block.size());
        done += block.size();
        m_sink.DoMailInfo(SendMailInfo::Text_Progress, std::to_string(done));
        block.clear();
    };
    m_text.forEach([&](std::string_view line) {
        for (std::string_view rest : {line, std::string_view("\r\n")}) {
            while (!rest.empty() && !m_sink.aborted()) {
                const std::size_t taken = std::min(rest.size(), textBlockSize - block.size());
                block.append(rest.substr(0, taken));
                rest.remove_prefix(taken);
                if (block.size() == textBlockSize)
                    sendBlock();
            }
        }
        return !m_sink.aborted();
    });
    if (!block.empty() && !m_sink.aborted())
        sendBlock();
    m_sink.SendLine("");
}

void MessageWriter::writeAttachment(const std::string &path, AttachmentSlot *slot)
{
    try {
        if (!slot) {
            SendBase64Attachment(path, {}, "application/octet-stream", {}, "attachment");
            return;
        }
        if (slot->encoding == AttachmentEncoding::NotChosen)
            slot->encoding = ChooseAttachmentEncoding(slot->path);
        if (slot->contentType.empty())
            slot->contentType = "application/octet-stream";
        if (slot->disposition.empty())
            slot->disposition = "attachment";
        if (const PartWriter write = partWriter(slot->encoding))
            (this->*write)(slot->path, slot->name, slot->contentType, slot->description, slot->disposition);
    } catch (const AttachmentFileError &) {
        m_sink.DoMailInfo(SendMailInfo::Attachment_Failed, path);
    }
}

MessageWriter::PartWriter MessageWriter::partWriter(AttachmentEncoding encoding)
{
    switch (encoding) {
    case AttachmentEncoding::Base64:
        return &MessageWriter::SendBase64Attachment;
    case AttachmentEncoding::QuotedPrintable:
        return &MessageWriter::SendQuotedPrintableAttachment;
    case AttachmentEncoding::PlainText:
        return &MessageWriter::SendPlainAttachment;
    case AttachmentEncoding::Uuencode:
        return &MessageWriter::SendUuencodedAttachment;
    case AttachmentEncoding::NotChosen:
        break;
    }
    return nullptr;
}

void MessageWriter::writeClosingBoundary()
{
    m_sink.SendLine("--" + m_boundary + "--");
    m_sink.SendLine("");
}

void MessageWriter::sendPartHeader(const std::string &contentType, const AttachmentName &name,
                                   const char *transferEncoding, const std::string &disposition,
                                   const std::string &description)
{
    m_sink.SendLine("--" + m_boundary);
    sendHeaderLine("Content-Type: " + contentType + mimeParameter("name", name.text, name.charset));
    if (transferEncoding)
        m_sink.SendLine(std::string("Content-Transfer-Encoding: ") + transferEncoding);
    if (!disposition.empty())
        sendHeaderLine("Content-Disposition: " + disposition + mimeParameter("filename", name.text, name.charset));
    if (!description.empty())
        sendHeaderLine(EncodeTextField("Content-Description", description));
    m_sink.SendLine("");
}

void MessageWriter::sendHeaderLine(std::string_view line)
{
    for (const std::string &folded : foldHeaderLine(line))
        m_sink.SendLine(folded);
}
