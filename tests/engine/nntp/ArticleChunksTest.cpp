// The walk over a range of article numbers in chunks: contiguous, widening over empty
// stretches, narrow again where articles are, and safe up to the largest article number.

#include "engine/nntp/ArticleChunks.h"
#include "tests/support/RowName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

using Chunk = std::pair<long long, long long>;

// One row: a range and starting width for ArticleChunks, the numbers holding an article, and the
// exact chunks expected.
struct ChunksCase {
    const char *name;
    ArticleRange range;
    long long width;
    std::vector<long long> articles; // the numbers that hold an article
    std::vector<Chunk> chunks; // every chunk asked for, in order
};

class ArticleChunksTest : public ::testing::TestWithParam<ChunksCase> {};

TEST_P(ArticleChunksTest, WalksTheRange)
{
    const ChunksCase &row = GetParam();
    std::vector<Chunk> chunks;
    // Capped at 200 chunks, so a walk that never reports done fails the comparison instead of
    // hanging.
    for (ArticleChunks walk(row.range, row.width); !walk.done() && chunks.size() < 200;) {
        const ArticleRange chunk = walk.current();
        chunks.emplace_back(chunk.first, chunk.last);
        // A chunk counts as found when any listed number lies in it, bounds included; advance is
        // then told the chunk's last number was reached.
        const bool found = std::any_of(row.articles.begin(), row.articles.end(),
                                       [&](long long number) { return number >= chunk.first && number <= chunk.last; });
        walk.advance(chunk.last, found);
    }
    EXPECT_EQ(chunks, row.chunks);
}

constexpr long long largest = std::numeric_limits<long long>::max();

// Width doubles after an empty chunk and drops back after one holding an article: gap_widens runs
// 1-10, 11-30, 31-70, then 71-100 cut at the range end; in the next row 35 lies in 31-70, so 71-80
// follows, then 81-100. Near the top the second chunk would end at largest+4 and is cut to
// largest.
INSTANTIATE_TEST_SUITE_P(
    Ranges, ArticleChunksTest,
    ::testing::Values(
        ChunksCase{"narrower_than_a_chunk", {3, 7}, 10, {5}, {{3, 7}}}, ChunksCase{"empty_range", {8, 7}, 10, {}, {}},
        ChunksCase{"gap_widens", {1, 100}, 10, {}, {{1, 10}, {11, 30}, {31, 70}, {71, 100}}},
        ChunksCase{"articles_narrow_it_again", {1, 100}, 10, {35}, {{1, 10}, {11, 30}, {31, 70}, {71, 80}, {81, 100}}},
        ChunksCase{"up_to_the_largest_number",
                   {largest - 25, largest},
                   10,
                   {},
                   {{largest - 25, largest - 16}, {largest - 15, largest}}},
        ChunksCase{"single_largest_number", {largest, largest}, 10, {largest}, {{largest, largest}}}),
    RowName());

TEST(ArticleChunksTest, WholeNumberLineInAFewDozenChunks)
{
    int chunks = 0;
    long long next = 1;
    ArticleChunks walk({1, largest}, 10000);
    for (; !walk.done() && chunks < 1000; ++chunks) {
        const ArticleRange chunk = walk.current();
        ASSERT_EQ(chunk.first, next);
        ASSERT_LE(chunk.first, chunk.last);
        walk.advance(chunk.last, false);
        // Skipped for the last chunk, where chunk.last + 1 would overflow.
        if (chunk.last < largest)
            next = chunk.last + 1;
    }
    EXPECT_TRUE(walk.done());
    EXPECT_LE(chunks, 64);
}

TEST(ArticleChunksTest, ChunkCutShortGoesOnAfterTheLastArticleTaken)
{
    ArticleChunks walk({1, 100}, 10);
    walk.advance(10, false);
    ASSERT_EQ(walk.current().first, 11);
    ASSERT_EQ(walk.current().last, 30);
    // Cut short at 17 with an article found, the walk resumes at 18 at the starting width, giving
    // 18-27.
    walk.advance(17, true); // articles 11 to 17 taken, the rest of the chunk not
    EXPECT_EQ(walk.current().first, 18);
    EXPECT_EQ(walk.current().last, 27);
}
