#include "mail/ReplyReader.h"

#include <algorithm>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool startsWithPositiveCompletion(const std::string &text)
{
    return text.size() >= 3 && text[0] == '2' && isDigit(text[1]) && isDigit(text[2])
           && (text.size() == 3 || text[3] == ' ' || text[3] == '-');
}

} // namespace

ReplyLine::ReplyLine(std::string line)
    : text(std::move(line))
    , negative(!text.empty() && (text[0] == '-' || text[0] == '4' || text[0] == '5'))
    , continued(text.size() >= 4 && text[3] == '-')
    , positiveCompletion(startsWithPositiveCompletion(text))
{
}

void ReplyReader::add(std::string_view received)
{
    // What was taken goes; the unfinished line moves to the front. A fault is never taken,
    // so it lies at or after m_start.
    m_buffer.erase(0, m_start);
    m_searchFrom -= std::min(m_searchFrom, m_start);
    m_scannedTo -= std::min(m_scannedTo, m_start);
    if (m_faultAt != std::string::npos)
        m_faultAt -= m_start;
    m_start = 0;
    m_buffer += received;
    findFault();
}

void ReplyReader::findFault()
{
    for (std::size_t at = m_scannedTo; m_faultAt == std::string::npos && at < m_buffer.size(); ++at) {
        // The byte before the front of the buffer ended a taken line with its LF, so a LF at
        // the front has no CR before it.
        if (m_buffer[at] == '\0')
            m_fault = ReplyFault::NulByte;
        else if (m_buffer[at] == '\n' && (at == 0 || m_buffer[at - 1] != '\r'))
            m_fault = ReplyFault::BareLineFeed;
        else
            continue;
        m_faultAt = at;
    }
    m_scannedTo = m_buffer.size();
}

std::optional<ReplyLine> ReplyReader::next()
{
    const std::size_t end = m_buffer.find("\r\n", std::max(m_start, m_searchFrom));
    if (end == std::string::npos) {
        // The next search starts at the last byte, which may be the CR of a CR LF to come.
        m_searchFrom = m_buffer.empty() ? 0 : m_buffer.size() - 1;
        return std::nullopt;
    }
    if (m_faultAt < end) {
        m_searchFrom = end;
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

ReplyFault ReplyReader::fault() const
{
    if (m_faultAt == std::string::npos || m_buffer.find("\r\n", m_start) < m_faultAt)
        return ReplyFault::None;
    return m_fault;
}

std::string_view ReplyReader::beforeFault() const
{
    if (fault() == ReplyFault::None)
        return {};
    return std::string_view(m_buffer).substr(m_start, m_faultAt - m_start);
}

void ReplyReader::clear()
{
    m_buffer.clear();
    m_start = 0;
    m_searchFrom = 0;
    m_scannedTo = 0;
    m_faultAt = std::string::npos;
    m_fault = ReplyFault::None;
}
