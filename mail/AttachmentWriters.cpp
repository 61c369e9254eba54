// The four attachment writers: plain text, quoted-printable, uuencode and base64 MIME parts
// (RFC 1521), each streaming its file in blocks.

#include "mail/SendMail.h"

#include "mail/AttachmentFileError.h"
#include "mail/mime/AttachmentNames.h"
#include "mail/mime/Base64.h"
#include "mail/mime/QuotedPrintable.h"
#include "mail/mime/Sizes.h"
#include "mail/mime/Uuencode.h"

#include <cstdio>
#include <sys/stat.h>

namespace {

// An attachment file open for reading; a failure to open or read raises AttachmentFileError.
class AttachmentFile {
public:
    explicit AttachmentFile(const std::string &path)
        : m_path(path)
        , m_file(std::fopen(path.c_str(), "rb"))
    {
        if (!m_file)
            throw AttachmentFileError(path);
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    }
    ~AttachmentFile() { std::fclose(m_file); }
    AttachmentFile(const AttachmentFile &) = delete;
    AttachmentFile &operator=(const AttachmentFile &) = delete;

    std::size_t size() const
    {
        struct stat status {};
        if (::fstat(::fileno(m_file), &status) != 0)
            throw AttachmentFileError(m_path);
        return std::size_t(status.st_size);
    }

    // Up to `count` bytes; fewer only at the end of the file.
    std::size_t readSome(unsigned char *buffer, std::size_t count)
    {
        const std::size_t got = std::fread(buffer, 1, count, m_file);
        if (got < count && std::ferror(m_file))
            throw AttachmentFileError(m_path);
        return got;
    }

    // Exactly `count` bytes.
    void read(unsigned char *buffer, std::size_t count)
    {
        if (readSome(buffer, count) != count)
            throw AttachmentFileError(m_path);
    }

private:
    std::string m_path;
    std::FILE *m_file;
};

} // namespace

void SendMail::sendPartHeader(const std::string &contentType, const std::string &typeName,
                              const char *transferEncoding, const std::string &disposition,
                              const std::string &dispositionName, const std::string &description)
{
    SendLine("--" + std::string(boundary));
    SendLine("Content-Type: " + contentType + "; name=\"" + typeName + "\"");
    if (transferEncoding)
        SendLine(std::string("Content-Transfer-Encoding: ") + transferEncoding);
    if (!disposition.empty())
        SendLine("Content-Disposition: " + disposition + "; filename=\"" + dispositionName + "\"");
    if (!description.empty())
        SendLine("Content-Description: " + description);
    SendLine("");
}

void SendMail::SendPlainAttachment(const std::string &path, const std::string &name, const std::string &contentType,
                                   const std::string &description, const std::string &disposition)
{
    if (m_aborted)
        return;
    DoMailInfo(SendMailInfo::Attachment_Started, path);
    AttachmentFile file(path);
    const std::string fileName = fileNamePart(path);
    sendPartHeader(contentType.empty() ? "text/plain" : contentType, name.empty() ? fileName : name, nullptr,
                   disposition, fileName, description);

    // Read as text: CR ends a line and a LF right after it is skipped, Ctrl-Z ends the file.
    // A line is sent cut to maxLineLength characters, so no more of it is kept.
    std::string line;
    bool lineOpen = false;
    bool skipLf = false;
    bool endOfText = false;
    unsigned char block[65536];
    while (!endOfText) {
        const std::size_t count = file.readSome(block, sizeof block);
        endOfText = count == 0;
        for (std::size_t i = 0; i < count && !endOfText; ++i) {
            const unsigned char b = block[i];
            if (skipLf && b == '\n') {
                skipLf = false;
                continue;
            }
            skipLf = false;
            if (b == 26) {
                endOfText = true;
            } else if (b == '\r') {
                if (m_aborted)
                    return;
                SendLine(line);
                line.clear();
                lineOpen = false;
                skipLf = true;
            } else {
                if (line.size() < maxLineLength)
                    line += char(b);
                lineOpen = true;
            }
        }
    }
    if (lineOpen && !m_aborted)
        SendLine(line);
}

void SendMail::SendQuotedPrintableAttachment(const std::string &path, const std::string &name,
                                             const std::string &contentType, const std::string &description,
                                             const std::string &disposition)
{
    DoMailInfo(SendMailInfo::Attachment_Started, path);
    AttachmentFile file(path);
    const std::string fileName = fileNamePart(path);
    sendPartHeader(contentType.empty() ? "text/plain" : contentType, name.empty() ? fileName : name,
                   "Quoted-Printable", disposition, fileName, description);
    int column = 0; // of the encoded output, across blocks
    unsigned char block[textBlockSize];
    for (;;) {
        if (m_aborted)
            return;
        const std::size_t count = file.readSome(block, sizeof block);
        if (count == 0)
            break;
        SendText(EncodeQuotedPrintable(std::string_view(reinterpret_cast<const char *>(block), count), column));
    }
    SendLine("");
}

void SendMail::SendUuencodedAttachment(const std::string &path, const std::string &name, const std::string &,
                                       const std::string &description, const std::string &disposition)
{
    DoMailInfo(SendMailInfo::Attachment_Started, path);
    AttachmentFile file(path);
    const std::string shownName = name.empty() ? fileNamePart(path) : name;
    const std::string uueName = uuencodeName(shownName);
    sendPartHeader("application/octet-stream", uueName, nullptr, disposition, uueName, description);
    SendLine(std::string(61, '='));
    SendLine("begin 666 " + shownName);
    // Once the send is aborted nothing more is sent, but the file is still read to its end.
    unsigned char block[uuencodeBlockBytes];
    while (const std::size_t count = file.readSome(block, sizeof block)) {
        const std::string lines = EncodeUuencodeBlock(std::string_view(reinterpret_cast<const char *>(block), count));
        SendText(lines);
    }
    SendLine("");
    SendLine("end");
}

void SendMail::SendBase64Attachment(const std::string &path, const std::string &name, const std::string &contentType,
                                    const std::string &description, const std::string &disposition)
{
    DoMailInfo(SendMailInfo::Attachment_Started, path);
    AttachmentFile file(path);
    const std::string fileName = fileNamePart(path);
    sendPartHeader(contentType, name.empty() ? fileName : name, "base64", disposition, fileName, description);

    const std::size_t size = file.size();
    DoMailInfo(SendMailInfo::Attachment_Size, std::to_string(size));
    std::size_t done = 0;
    char line[base64LineLength];
    char *lineEnd = line;
    // A full line goes out with its progress report.
    const auto sendFullLine = [&] {
        if (lineEnd < line + base64LineLength)
            return true;
        if (m_aborted)
            return false;
        SendLine(std::string_view(line, base64LineLength));
        done += base64LineBytes;
        DoMailInfo(SendMailInfo::Attachment_Progress, std::to_string(done));
        lineEnd = line;
        return true;
    };

    constexpr std::size_t blockSize = 40 * base64LineBytes;
    unsigned char block[blockSize];
    for (std::size_t blocks = size / blockSize; blocks > 0; --blocks) {
        if (m_aborted)
            return;
        file.read(block, blockSize);
        for (std::size_t i = 0; i < blockSize; i += 3) {
            lineEnd = encodeBase64Group(block + i, 3, lineEnd);
            if (!sendFullLine())
                return;
        }
    }
    for (std::size_t groups = size % blockSize / 3; groups > 0; --groups) {
        if (m_aborted)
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
    if (lineEnd != line)
        SendLine(std::string_view(line, std::size_t(lineEnd - line)));
    done += 3;
    DoMailInfo(SendMailInfo::Attachment_Progress, std::to_string(done));
}
