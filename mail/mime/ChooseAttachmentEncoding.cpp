/*
 * Reads the file once, passing each byte to a line checker that tracks whether plain text could
 * carry it and counting the bytes quoted-printable must escape. Plain text wins first, then
 * quoted-printable while at most one byte in six is escaped, else base64.
 */
#include "mail/mime/ChooseAttachmentEncoding.h"

#include "mail/mime/Sizes.h"

#include <cstdio>
#include <memory>

namespace {

// Follows the file byte by byte and remembers whether the plain-text writer could carry it.
class PlainTextCheck {
public:
    void add(unsigned char b)
    {
        // A LF must follow a CR, and a CR must be followed by a LF; NUL, Ctrl-Z and 8-bit bytes
        // also rule plain text out.
        if (m_afterCr != (b == '\n') || b == 0 || b == 26 || b > 126) {
            m_plain = false;
            return;
        }
        if (b == '\r') {
            m_afterCr = true;
            return;
        }
        if (b == '\n') {
            m_afterCr = false;
            m_column = 0;
            return;
        }
        if (m_column < 2)
            m_lineHead[m_column] = b;
        ++m_column;
        if (m_column > maxLineLength || (m_column == 2 && m_lineHead[0] == '-' && m_lineHead[1] == '-'))
            m_plain = false;
    }

    // A file that ends after a CR, or on an empty line (an empty file too), is not plain.
    bool plain() const { return m_plain && !m_afterCr && m_column > 0; }

private:
    bool m_plain = true;
    bool m_afterCr = false;
    unsigned char m_lineHead[2] = {};
    std::size_t m_column = 0;
};

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

} // namespace

AttachmentEncoding ChooseAttachmentEncoding(const std::string &path)
{
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        return AttachmentEncoding::Base64;
    PlainTextCheck plain;
    std::size_t total = 0;
    std::size_t escaped = 0;
    unsigned char block[textBlockSize];
    while (const std::size_t count = std::fread(block, 1, sizeof block, file.get())) {
        total += count;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char b = block[i];
            plain.add(b);
            if (b < 33 || b == '=' || b > 126)
                ++escaped;
        }
    }
    if (std::ferror(file.get()))
        return AttachmentEncoding::Base64;
    if (plain.plain())
        return AttachmentEncoding::PlainText;
    // Example: 600 bytes with 100 escaped gives 600 <= 600, so quoted-printable; 101 escaped gives
    // 606 > 600, so base64.
    return escaped * 6 <= total ? AttachmentEncoding::QuotedPrintable : AttachmentEncoding::Base64;
}
