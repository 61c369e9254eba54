#pragma once

// Article numbers from first to last, both included.
struct ArticleRange {
    long long first = 0;
    long long last = 0;
};

// A range of article numbers walked in chunks, one command each: `width` numbers wide, and
// after a chunk without articles twice as wide as the one before, so that a gap of any size
// (up to the 2^63 of a hostile GROUP) takes a few dozen commands. No sum here can overflow.
class ArticleChunks {
public:
    ArticleChunks(ArticleRange range, long long width);

    bool done() const { return m_done; }
    ArticleRange current() const;
    // The next chunk begins after `last` (the end of the current chunk, or the last article
    // taken from it when it was cut short); `found`: the chunk held articles.
    void advance(long long last, bool found);

private:
    ArticleRange m_range;
    long long m_width;
    long long m_currentWidth;
    long long m_first;
    bool m_done;
};
