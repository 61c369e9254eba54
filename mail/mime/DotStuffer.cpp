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
    if (text.empty())
        return; // nothing to look at (and maybe no data pointer to look with)
    const char *at = text.data();
    const char *const end = at + text.size();
    if (m_afterCr && *at == '\n')
        ++at; // the LF of a CR LF split over two pieces: the CR wrote both
    m_afterCr = false;
    // A line at a time: only its first byte and its end need a look. The next LF is kept, so
    // that text of CR lines is not searched for a LF line by line.
    const char *nextLf = find(at, end, '\n');
    while (at < end) {
        if (m_lineStart && *at == '.')
            wire += '.';
        if (nextLf < at)
            nextLf = find(at, end, '\n');
        const char *const lineEnd = find(at, nextLf, '\r');
        if (lineEnd == end) {
            wire.append(at, std::size_t(end - at));
            m_lineStart = false;
            return;
        }
        const bool crLf = *lineEnd == '\r' && lineEnd + 1 < end && lineEnd[1] == '\n';
        if (crLf) {
            wire.append(at, std::size_t(lineEnd + 2 - at));
            at = lineEnd + 2;
        } else {
            wire.append(at, std::size_t(lineEnd - at)).append("\r\n");
            m_afterCr = *lineEnd == '\r' && lineEnd + 1 == end;
            at = lineEnd + 1;
        }
        m_lineStart = true;
    }
}

void DotStuffer::reset()
{
    m_lineStart = true;
    m_afterCr = false;
}
