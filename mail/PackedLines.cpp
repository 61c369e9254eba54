#include "mail/PackedLines.h"

namespace {

// A piece takes no line that would make it longer than this; a longer line is a piece of its
// own. Within a piece the string grows as strings do, copying at most this much.
constexpr std::size_t pieceBytes = std::size_t(1) << 20;

} // namespace

void PackedLines::append(std::string_view line)
{
    if (m_pieces.empty() || m_pieces.back().size() + line.size() + 1 > pieceBytes)
        m_pieces.emplace_back();
    m_pieces.back().append(line);
    m_pieces.back().push_back('\n');
    ++m_lineCount;
    m_bytes += line.size() + 1;
}

void PackedLines::append(PackedLines &&other)
{
    for (std::string &piece : other.m_pieces)
        m_pieces.push_back(std::move(piece));
    m_lineCount += other.m_lineCount;
    m_bytes += other.m_bytes;
    other = {};
}
