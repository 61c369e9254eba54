#pragma once

#include "mail/AttachmentName.h"
#include "mail/AttachmentSlot.h"
#include "mail/MessageSink.h"
#include "mail/PackedLines.h"
#include "mail/SendMailTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

// The message text: MailText's lines, or the PackedLines an owner gives in their place.
class MessageText {
public:
    MessageText() = default; // no text
    // Either source converts, so a caller passes what it holds.
    MessageText(const StringList &lines) // NOLINT(google-explicit-constructor)
        : m_list(&lines)
    {
    }
    MessageText(const PackedLines &lines) // NOLINT(google-explicit-constructor)
        : m_lines(&lines)
    {
    }

    bool empty() const { return m_lines ? m_lines->empty() : m_list == nullptr || m_list->empty(); }
    // The bytes of the text with a CR LF after each line; packed lines know it without a pass.
    std::uint64_t crlfBytes() const
    {
        if (m_lines)
            return m_lines->crlfBytes();
        std::uint64_t bytes = 0;
        forEach([&](std::string_view line) {
            bytes += line.size() + 2;
            return true;
        });
        return bytes;
    }
    // Calls onLine(std::string_view) with each line in order while it returns true; false
    // when it stopped early.
    template <typename OnLine>
    bool forEach(OnLine &&onLine) const
    {
        if (m_lines)
            return m_lines->forEach(onLine);
        if (!m_list)
            return true;
        for (const std::string &line : *m_list) {
            if (!onLine(std::string_view(line)))
                return false;
        }
        return true;
    }

private:
    const StringList *m_list = nullptr;
    const PackedLines *m_lines = nullptr;
};

// What the header block of a message is written from.
struct MessageHeader {
    std::string_view fromName;
    std::string_view fromAddress;
    const StringList &to; // recipient lines "ADDRESS" or "ADDRESS|NAME", a To: line each
    const StringList &cc; // a cc: line each
    std::string_view subject; // no Subject: line when empty
    const StringList &headers; // extra header lines, each through EncodeHeaderLine
    MessageText text; // one line a line
    bool multipart; // attachments follow
    // What 8-bit text is labelled: the system's own text is ISO-8859-1; an owner that gives
    // its text in UTF-8 says so.
    std::string_view textCharset = "ISO-8859-1";
    bool utf8Addresses = false; // addresses go in UTF-8 (RFC 6532), not as 8-bit text
    // SendMail's CleanHeaders: no ";" after a bare To: address, no blanks after a value, no
    // control characters in a value, names and extra lines encoded in textCharset.
    bool cleanHeaders = false;
    // SendMail's TextLineBreaks: quoted-printable text keeps its line breaks as line breaks.
    bool textLineBreaks = false;
    // SendMail's OwnerEntity: the text is the message's MIME entity (its Content-* lines, an
    // empty line, its body), written after the header as it is.
    bool ownerEntity = false;
};

// Writes one message (RFC 822 header lines, MIME 1.0 parts) to a sink, part by part: the
// header block, the text part's header, the message text, the attachment parts and the closing
// boundary. Whoever drives it puts the parts in order and may stop between them; the writer
// itself stops at the points where it tests the sink's aborted flag.
class MessageWriter {
public:
    MessageWriter(MessageSink &sink, std::string_view boundary);

    // From, To, cc, Subject, Mime-Version, the Content-Type of the message, the extra header
    // lines and the empty line that ends the header. Keeps the message text for the text part,
    // with its character set (the header's textCharset when it is 8-bit) and whether it goes quoted-printable
    // (8-bit, or a line that could not arrive as it is). False when the send was aborted before
    // a recipient line: then the rest of the message must not be written.
    bool writeHeader(const MessageHeader &header);

    // The text part's own header, for a multipart message with a text.
    void writeTextPartHeader();

    // The message text, every line followed by CR LF, in blocks of 2048 bytes, quoted-printable
    // when writeHeader chose so, with Text_Size and a Text_Progress per block, then an empty line
    // (none after an owner's entity, which ends as its owner wrote it). The lines and the
    // character set writeHeader was given must still be there.
    void writeText();

    // One line of Attachments as its slot describes it, or as base64 when it has no slot. A
    // file that cannot be read is reported as Attachment_Failed with `path`; the message goes
    // on. An encoding still to be chosen and the default type and disposition are written
    // into the slot.
    void writeAttachment(const std::string &path, AttachmentSlot *slot);

    // The four attachment parts. Each reports Attachment_Started, raises AttachmentFileError
    // when its file cannot be opened or read, and streams the file in blocks.
    void SendPlainAttachment(const std::string &path, const std::string &name, const std::string &contentType,
                             const std::string &description, const std::string &disposition);
    void SendQuotedPrintableAttachment(const std::string &path, const std::string &name, const std::string &contentType,
                                       const std::string &description, const std::string &disposition);
    void SendUuencodedAttachment(const std::string &path, const std::string &name, const std::string &contentType,
                                 const std::string &description, const std::string &disposition);
    void SendBase64Attachment(const std::string &path, const std::string &name, const std::string &contentType,
                              const std::string &description, const std::string &disposition);

    // "--" + boundary + "--" and an empty line, after the last attachment.
    void writeClosingBoundary();

private:
    using PartWriter = void (MessageWriter::*)(const std::string &path, const std::string &name,
                                               const std::string &contentType, const std::string &description,
                                               const std::string &disposition);
    // The writer of an encoding; none for one still to be chosen.
    static PartWriter partWriter(AttachmentEncoding encoding);

    // The header lines of an attachment part, up to the empty line that ends them. `name` is
    // the file's name in both Content-Type and Content-Disposition.
    void sendPartHeader(const std::string &contentType, const AttachmentName &name, const char *transferEncoding,
                        const std::string &disposition, const std::string &description);
    // A header line, folded where it is too long for one line.
    void sendHeaderLine(std::string_view line);
    // The Content-Type (and Content-Transfer-Encoding) lines of the message text.
    void sendTextType();

    MessageSink &m_sink;
    std::string m_boundary;

    // A header line "Name: value" as the header's settings write it.
    std::string headerLine(std::string_view line, std::string_view charset) const;

    // The header's settings for the lines of the header and the text
    bool m_cleanHeaders = false;
    bool m_textLineBreaks = false;
    bool m_ownerEntity = false;

    // The message text, one line a line, its character set and whether it goes quoted-printable
    MessageText m_text;
    std::string_view m_textCharset{};
    bool m_eightBitText = false;
    bool m_quotedPrintableText = false;
};
