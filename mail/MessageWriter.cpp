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

// A recipient's header line: "Name <address>" with the name as EncodeDisplayName writes it in
// `nameCharset`, or the bare address followed by `bareEnd`.
std::string recipientLine(std::string_view field, const std::string &line, std::string_view bareEnd,
                          const MessageHeader &header, std::string_view nameCharset)
{
    Recipient recipient = SplitRecipient(line);
    if (header.utf8Addresses)
        recipient.address = latin1ToUtf8(recipient.address);
    if (header.cleanHeaders)
        recipient.name = withoutControls(recipient.name);
    std::string result(field);
    if (recipient.name.empty())
        return result.append(recipient.address).append(bareEnd);
    return result.append(EncodeDisplayName(recipient.name, maxEncodedLineLength - field.size(), nameCharset))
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
    m_cleanHeaders = header.cleanHeaders;
    m_textLineBreaks = header.textLineBreaks;
    m_ownerEntity = header.ownerEntity;
    // Names are ISO-8859-1, as first designed, unless clean headers put them in the text's
    // character set.
    const std::string_view nameCharset = m_cleanHeaders ? header.textCharset : latin1Charset;
    const std::string_view from = "From: ";
    const std::string fromName = m_cleanHeaders ? withoutControls(header.fromName) : std::string(header.fromName);
    const std::string fromAddress =
        "<" + (header.utf8Addresses ? latin1ToUtf8(header.fromAddress) : std::string(header.fromAddress)) + ">";
    if (m_cleanHeaders && fromName.empty())
        sendHeaderLine(std::string(from) + fromAddress);
    else
        sendHeaderLine(std::string(from) + EncodeDisplayName(fromName, maxEncodedLineLength - from.size(), nameCharset)
                       + " " + fromAddress);
    // A To: line ends its bare address with ";" (but for clean headers), a cc: line does not;
    // Bcc recipients are named nowhere.
    for (const std::string &line : header.to) {
        if (m_sink.aborted())
            return false;
        sendHeaderLine(recipientLine("To: ", line, m_cleanHeaders ? "" : ";", header, nameCharset));
    }
    for (const std::string &line : header.cc) {
        if (m_sink.aborted())
            return false;
        sendHeaderLine(recipientLine("cc: ", line, {}, header, nameCharset));
    }
    if (!header.subject.empty())
        sendHeaderLine(headerLine("Subject: " + std::string(header.subject), header.textCharset));
    m_sink.SendLine("Mime-Version: 1.0");

    m_text = header.text;
    m_textCharset = header.textCharset;
    // One look at each line for both, stopping once both are known; an owner's entity is
    // written as it is.
    m_eightBitText = false;
    m_quotedPrintableText = false;
    if (!m_ownerEntity) {
        m_text.forEach([&](std::string_view line) {
            m_eightBitText = m_eightBitText || HasEightBit(line);
            m_quotedPrintableText = m_quotedPrintableText || needsQuotedPrintable(line);
            return !(m_eightBitText && m_quotedPrintableText);
        });
    }
    if (header.multipart)
        m_sink.SendLine("Content-Type: multipart/mixed; boundary=\"" + m_boundary + "\"");
    else if (!m_ownerEntity)
        sendTextType();
    for (const std::string &line : header.headers)
        sendHeaderLine(headerLine(line, m_cleanHeaders ? header.textCharset : latin1Charset));
    // The entity's own Content-* lines end the header, and its empty line.
    if (!m_ownerEntity)
        m_sink.SendLine("");
    return true;
}

std::string MessageWriter::headerLine(std::string_view line, std::string_view charset) const
{
    if (!m_cleanHeaders)
        return EncodeHeaderLine(line, charset);
    std::string clean = EncodeHeaderLine(withoutControls(line), charset);
    clean.erase(clean.find_last_not_of(' ') + 1);
    return clean;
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
    const QuotedPrintableBreaks breaks = m_textLineBreaks ? QuotedPrintableBreaks::Kept
                                                          : QuotedPrintableBreaks::Encoded;
    const auto sendBlock = [&] {
        if (m_quotedPrintableText)
            m_sink.SendText(EncodeQuotedPrintable(block, column, breaks));
        else
            m_sink.SendData(block.data(), block.size());
        done += block.size();
        m_sink.DoMailInfo(SendMailInfo::Text_Progress, std::to_string(done));
        block.clear();
    };
    const auto append = [&](std::string_view rest) {
        while (!rest.empty() && !m_sink.aborted()) {
            const std::size_t taken = std::min(rest.size(), textBlockSize - block.size());
            block.append(rest.substr(0, taken));
            rest.remove_prefix(taken);
            if (block.size() == textBlockSize)
                sendBlock();
        }
    };
    m_text.forEach([&](std::string_view line) {
        append(line);
        // A kept line break goes whole into one block.
        if (m_textLineBreaks && block.size() == textBlockSize - 1 && !m_sink.aborted())
            sendBlock();
        append("\r\n");
        return !m_sink.aborted();
    });
    if (!block.empty() && !m_sink.aborted())
        sendBlock();
    if (!m_ownerEntity)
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
