#include "mail/mime/EncodingScan.h"

#include "mail/mime/Sizes.h"

#include <algorithm>
#include <array>

namespace {

// What a byte means to the plain-text test.
enum class PlainClass : std::uint8_t {
    Text, // goes into a line as it is
    Dash, // "-": two of them at the start of a line could read as a part boundary
    Cr, // must be followed by LF
    Breaks, // NUL, Ctrl-Z, a LF without CR before it, 8-bit: plain text cannot carry the file
};

// clang-format off
constexpr std::array<PlainClass, 256> plainClasses = [] {
    std::array<PlainClass, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = b == 0 || b == 26 || b == '\n' || b > 126 ? PlainClass::Breaks
                 : b == '\r'                                 ? PlainClass::Cr
                 : b == '-'                                  ? PlainClass::Dash
                                                             : PlainClass::Text;
    return table;
}();
// clang-format on

// 1 for a byte that quoted-printable writes as "=XX" (RFC 1521 5.1), else 0.
constexpr std::array<std::uint8_t, 256> escapes = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = b < 33 || b == '=' || b > 126;
    return table;
}();

// Quoted-printable is chosen while at most one byte in six is escaped.
constexpr std::uint64_t escapeShare = 6;

} // namespace

EncodingScan::EncodingScan(std::uint64_t fileSize)
    : m_size(fileSize)
{
}

bool EncodingScan::add(std::string_view bytes)
{
    if (m_decided)
        return true;
    const std::size_t count = std::size_t(std::min<std::uint64_t>(bytes.size(), m_size - m_seen));
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t used = 0;
    if (m_plain)
        addToPlainText(data, count, used);
    std::uint64_t escaped = 0;
    for (std::size_t i = used; i < count; ++i)
        escaped += escapes[data[i]];
    m_escaped += escaped;
    m_seen += count;
    if (!m_plain)
        decideByEscapes();
    return m_decided;
}

// Follows the lines while the file may still go as plain text; `used` tells how far.
void EncodingScan::addToPlainText(const unsigned char *bytes, std::size_t count, std::size_t &used)
{
    std::size_t i = 0;
    while (i < count && m_plain) {
        const unsigned char b = bytes[i++];
        m_escaped += escapes[b];
        if (m_afterCr) {
            m_afterCr = false;
            m_plain = b == '\n';
            m_column = 0;
            m_dashAtLineStart = false;
            continue;
        }
        switch (plainClasses[b]) {
        case PlainClass::Text:
            break;
        case PlainClass::Dash:
            if (m_column == 1 && m_dashAtLineStart)
                m_plain = false;
            m_dashAtLineStart = m_column == 0;
            break;
        case PlainClass::Cr:
            m_afterCr = true;
            continue;
        case PlainClass::Breaks:
            m_plain = false;
            continue;
        }
        if (++m_column > maxLineLength)
            m_plain = false;
    }
    used = i;
}

// With plain text ruled out, the escapes decide once the rest of the file cannot tip them.
void EncodingScan::decideByEscapes()
{
    const std::uint64_t rest = m_size - m_seen;
    m_decided = m_escaped * escapeShare > m_size || (m_escaped + rest) * escapeShare <= m_size;
}

AttachmentEncoding EncodingScan::result() const
{
    if (m_plain && !m_afterCr && m_column > 0)
        return AttachmentEncoding::PlainText;
    // Before the end only a decided scan answers, and then the bound it passed holds for the
    // whole size; at the end the bytes seen are the file.
    const std::uint64_t total = m_decided ? m_size : m_seen;
    return m_escaped * escapeShare <= total ? AttachmentEncoding::QuotedPrintable : AttachmentEncoding::Base64;
}
