#include "mail/ReplyReader.h"

#include <algorithm>

ReplyLine::ReplyLine(std::string line)
    : text(std::move(line))
    , negative(!text.empty() && (text[0] == '-' || text[0] == '4' || text[0] == '5'))
    , continued(text.size() >= 4 && text[3] == '-')
{
}

void ReplyReader::add(std::string_view received)
{
    // What was taken goes; the unfinished line moves to the front.
    m_buffer.erase(0, m_start);
    m_searchFrom -= std::min(m_searchFrom, m_start);
    m_start = 0;
    m_buffer += received;
}

std::optional<ReplyLine> ReplyReader::next()
{
    const std::size_t end = m_buffer.find("\r\n", std::max(m_start, m_searchFrom));
    if (end == std::string::npos) {
        // The next search starts at the last byte, which may be the CR of a CR LF to come.
        m_searchFrom = m_buffer.empty() ? 0 : m_buffer.size() - 1;
        return std::nullopt;
    }
    ReplyLine line(m_buffer.substr(m_start, end - m_start));
    m_start = end + 2;
    return line;
}

std::string_view ReplyReader::pending() const
{
    return std::string_view(m_buffer).substr(m_start);
}

void ReplyReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_searchFrom = 0;
}
