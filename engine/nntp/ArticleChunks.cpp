/*
 * Hands out an article range chunk by chunk: current() sizes the present chunk, and advance()
 * moves past it and either resets the width or doubles it.
 */
#include "engine/nntp/ArticleChunks.h"

#include <algorithm>
#include <limits>

namespace {

constexpr long long widestChunk = std::numeric_limits<long long>::max() / 2;

} // namespace

ArticleChunks::ArticleChunks(ArticleRange range, long long width)
    : m_range(range)
    , m_width(std::clamp(width, 1LL, widestChunk))
    , m_currentWidth(m_width)
    , m_first(range.first)
    , m_done(range.first > range.last)
{
}

ArticleRange ArticleChunks::current() const
{
    // The difference is compared so that the sum is only formed when it stays within m_range.last.
    // For range 1..10 at width 4 this gives 1..4, then 5..10, since 10 - 5 < 8.
    const long long last = m_range.last - m_first < m_currentWidth ? m_range.last : m_first + m_currentWidth - 1;
    return {m_first, last};
}

void ArticleChunks::advance(long long last, bool found)
{
    if (last >= m_range.last)
        m_done = true;
    else
        m_first = std::max(m_first, last + 1);
    m_currentWidth = found ? m_width : std::min(widestChunk, m_currentWidth * 2);
}
