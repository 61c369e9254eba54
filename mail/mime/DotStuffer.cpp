#include "mail/mime/DotStuffer.h"

#include <cstring>

namespace {

const char *find(const char *from, const char *end, char byte)
{
    const auto *found = static_cast<const char *>(std::memchr(from, byte, std::size_t(end - from)));
    return found ? found : end;
}

} // namespace

void DotStuffer::append(std::string &wire, std::string_view text)
{
    // A run of line text at a time: only a line's first byte and its end need a look. The next
    // CR is kept, so that text of LF lines is not searched for a CR line by line.
    const char *at = text.data();
    const char *const end = at + text.size();
    const char *nextCr = at;
    while (at < end) {
        const char byte = *at;
        if (byte == '\r' || byte == '\n') {
            if (byte == '\r' || !m_afterCr)
                wire += "\r\n";
            m_afterCr = byte == '\r';
            m_lineStart = true;
            ++at;
            continue;
        }
        m_afterCr = false;
        if (m_lineStart && byte == '.')
            wire += '.';
        m_lineStart = false;
        if (nextCr <= at)
            nextCr = find(at, end, '\r');
        const char *const lineBreak = find(at, nextCr, '\n');
        wire.append(at, std::size_t(lineBreak - at));
        at = lineBreak;
    }
}

void DotStuffer::reset()
{
    m_lineStart = true;
    m_afterCr = false;
}
