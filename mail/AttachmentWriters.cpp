// The four attachment parts (RFC 1521): plain text, quoted-printable, uuencode and base64, each
// streaming its file in blocks.

#include "mail/MessageWriter.h"

#include "mail/AttachmentFile.h"
#include "mail/AttachmentName.h"
#include "mail/mime/AttachmentNames.h"
#include "mail/mime/Base64.h"
#include "mail/mime/QuotedPrintable.h"
#include "mail/mime/Sizes.h"
#include "mail/mime/Uuencode.h"

#include <algorithm>

namespace {

// An attachment read as text: a CR ends a line and a LF right after it is skipped, a LF
// anywhere else stays in the line, and Ctrl-Z ends the text. Lines are kept only as far as a
// line is sent.
class TextLines {
public:
    explicit TextLines(AttachmentFile &file)
        : m_file(file)
    {
    }

    // The next line; false at the end of the text.
    bool next(std::string &line)
    {
        line.clear();
        bool open = false;
        while (!m_ended) {
            if (m_at == m_count) {
                m_count = m_file.readSome(m_block, sizeof m_block);
                m_at = 0;
                m_ended = m_count == 0;
                continue;
            }
            const unsigned char b = m_block[m_at++];
            if (m_skipLf && b == '\n') {
                m_skipLf = false;
                continue;
            }
            m_skipLf = false;
            if (b == 26) {
                m_ended = true;
            } else if (b == '\r') {
                m_skipLf = true;
                return true;
            } else {
                if (line.size() < maxLineLength)
                    line += char(b);
                open = true;
            }
        }
        return open;
    }

private:
    AttachmentFile &m_file;
    unsigned char m_block[AttachmentFile::bufferSize];
    std::size_t m_count = 0;
    std::size_t m_at = 0;
    bool m_skipLf = false;
    bool m_ended = false;
};

// Reads the file to its end in blocks of `blockSize` bytes and sends each as `encode` writes
// it. False when the send was aborted first: the part then ends where it is.
template <typename Encode>
bool sendBlocks(MessageSink &sink, AttachmentFile &file, std::size_t blockSize, Encode encode)
{
    unsigned char block[AttachmentFile::bufferSize];
    for (;;) {
        if (sink.aborted())
            return false;
        const std::size_t count = file.readSome(block, std::min(blockSize, sizeof block));
        if (count == 0)
            return true;
        sink.SendText(encode(std::string_view(reinterpret_cast<const char *>(block), count)));
    }
}

// The name the message gives the file, in its part's Content-Type and Content-Disposition: the
// one given (8-bit text, ISO-8859-1), or else the file name part of its path as the system
// decodes it.
AttachmentName shownName(const std::string &path, const std::string &name)
{
    return name.empty() ? attachmentNameOfPath(path) : AttachmentName{name};
}

} // namespace

void MessageWriter::SendPlainAttachment(const std::string &path, const std::string &name,
                                        const std::string &contentType, const std::string &description,
                                        const std::string &disposition)
{
    if (m_sink.aborted())
        return;
    m_sink.DoMailInfo(SendMailInfo::Attachment_Started, path);
    AttachmentFile file(path);
    sendPartHeader(contentType.empty() ? "text/plain" : contentType, shownName(path, name), nullptr, disposition,
                   description);
    TextLines lines(file);
    std::string line;
    while (!m_sink.aborted() && lines.next(line))
        m_sink.SendLine(line);
}

void MessageWriter::SendQuotedPrintableAttachment(const std::string &path, const std::string &name,
                                                  const std::string &contentType, const std::string &description,
                                                  const std::string &disposition)
{
    m_sink.DoMailInfo(SendMailInfo::Attachment_Started, path);
    AttachmentFile file(path);
    sendPartHeader(contentType.empty() ? "text/plain" : contentType, shownName(path, name), "Quoted-Printable",
                   disposition, description);
    int column = 0; // of the encoded output, across blocks
    if (sendBlocks(m_sink, file, textBlockSize,
                   [&](std::string_view bytes) { return EncodeQuotedPrintable(bytes, column); }))
        m_sink.SendLine("");
}

void MessageWriter::SendUuencodedAttachment(const std::string &path, const std::string &name, const std::string &,
                                            const std::string &description, const std::string &disposition)
{
    m_sink.DoMailInfo(SendMailInfo::Attachment_Started, path);
    AttachmentFile file(path);
    const AttachmentName fileName = shownName(path, name);
    sendPartHeader("application/octet-stream", {uuencodeName(fileName.text), fileName.charset}, nullptr, disposition,
                   description);
    m_sink.SendLine(std::string(61, '='));
    m_sink.SendLine("begin 666 " + fileName.text);
    if (!sendBlocks(m_sink, file, uuencodeBlockBytes, EncodeUuencodeBlock))
        return;
    m_sink.SendLine("");
    m_sink.SendLine("end");
}

void MessageWriter::SendBase64Attachment(const std::string &path, const std::string &name,
                                         const std::string &contentType, const std::string &description,
                                         const std::string &disposition)
{
    m_sink.DoMailInfo(SendMailInfo::Attachment_Started, path);
    AttachmentFile file(path);
    sendPartHeader(contentType, shownName(path, name), "base64", disposition, description);

    const std::size_t size = file.size();
    m_sink.DoMailInfo(SendMailInfo::Attachment_Size, std::to_string(size));
    std::size_t done = 0;
    char line[base64LineLength];
    char *lineEnd = line;
    // A full line goes out with its progress report; false when the send was aborted first.
    const auto sendFullLine = [&] {
        if (lineEnd < line + base64LineLength)
            return true;
        if (m_sink.aborted())
            return false;
        m_sink.SendLine(std::string_view(line, base64LineLength));
        done += base64LineBytes;
        m_sink.DoMailInfo(SendMailInfo::Attachment_Progress, std::to_string(done));
        lineEnd = line;
        return true;
    };

    constexpr std::size_t linesPerBlock = 40;
    constexpr std::size_t blockSize = linesPerBlock * base64LineBytes;
    unsigned char block[blockSize];
    // Where no one follows the lines one by one, a block's lines go to the sink at once.
    const bool lineByLine = m_sink.reported(SendMailInfo::Data_Sent)
                            || m_sink.reported(SendMailInfo::Attachment_Progress);
    char blockLines[linesPerBlock * (base64LineLength + 2)];
    for (std::size_t blocks = size / blockSize; blocks > 0; --blocks) {
        if (m_sink.aborted())
            return;
        file.read(block, blockSize);
        if (!lineByLine) {
            char *out = blockLines;
            for (std::size_t i = 0; i < blockSize; i += base64LineBytes)
                out = std::copy_n("\r\n", 2, encodeBase64Line(block + i, out));
            m_sink.SendText(std::string_view(blockLines, std::size_t(out - blockLines)));
            done += blockSize;
            continue;
        }
        for (std::size_t i = 0; i < blockSize; i += base64LineBytes) {
            lineEnd = encodeBase64Line(block + i, line);
            if (!sendFullLine())
                return;
        }
    }
    for (std::size_t groups = size % blockSize / 3; groups > 0; --groups) {
        if (m_sink.aborted())
            return;
        file.read(block, 3);
        lineEnd = encodeBase64Group(block, 3, lineEnd);
        if (!sendFullLine())
            return;
    }
    if (const std::size_t rest = size % 3) {
        file.read(block, rest);
        lineEnd = encodeBase64Group(block, rest, lineEnd);
    }
    file.expectEnd();
    if (lineEnd != line)
        m_sink.SendLine(std::string_view(line, std::size_t(lineEnd - line)));
    done += 3;
    m_sink.DoMailInfo(SendMailInfo::Attachment_Progress, std::to_string(done));
}
