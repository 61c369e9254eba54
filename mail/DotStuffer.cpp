/*
 * Doubles each '.' that starts a line, where a line starts only after CR LF; the state carries
 * across append calls until reset.
 */
#include "DotStuffer.h"

void DotStuffer::append(std::string &wire, std::string_view text)
{
    for (const char c : text) {
        if (m_lineStart && c == '.')
            wire += '.';
        wire += c;
        m_lineStart = m_afterCr && c == '\n';
        m_afterCr = c == '\r';
    }
}

void DotStuffer::reset()
{
    m_lineStart = true;
    m_afterCr = false;
}
