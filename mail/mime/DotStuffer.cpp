#include "mail/mime/DotStuffer.h"

#include <cstring>

void DotStuffer::append(std::string &wire, std::string_view text)
{
    // Whole lines at a time: only the first byte after each CR LF needs a look.
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (m_lineStart && text[pos] == '.')
            wire += '.';
        const auto *lineFeed = static_cast<const char *>(std::memchr(text.data() + pos, '\n', text.size() - pos));
        const std::size_t end = lineFeed ? std::size_t(lineFeed - text.data()) + 1 : text.size();
        wire.append(text.data() + pos, end - pos);
        const bool crBeforeLast = end - pos >= 2 ? text[end - 2] == '\r' : m_afterCr;
        m_lineStart = text[end - 1] == '\n' && crBeforeLast;
        m_afterCr = text[end - 1] == '\r';
        pos = end;
    }
}

void DotStuffer::reset()
{
    m_lineStart = true;
    m_afterCr = false;
}
