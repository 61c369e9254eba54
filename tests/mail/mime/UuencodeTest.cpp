#include "mail/mime/Uuencode.h"

#include "tests/support/Python.h"

#include <gtest/gtest.h>

#include <random>

namespace {

std::string letters(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += char('a' + i % 26);
    return text;
}

TEST(UuencodeTest, FullLineThenShortLinePaddedWithSpaces)
{
    const std::string encoded = EncodeUuencodeBlock(letters(46));
    ASSERT_EQ(encoded.size(), 61u + 2 + 1 + 4 + 2);
    EXPECT_EQ(encoded[0], 'M');
    EXPECT_EQ(encoded.substr(61, 2), "\r\n");
    // One byte left, "t" (116): the count "!" (32 + 1), then the group 116, 32, 32.
    EXPECT_EQ(encoded.substr(63), "!=\" @\r\n");
}

TEST(UuencodeTest, ZeroBitsAreSpaces)
{
    EXPECT_EQ(EncodeUuencodeBlock(std::string(3, '\0')), "#    \r\n");
}

// A block of 1800 bytes gives exactly 40 lines of 61 characters; blocks of any length decode
// back with Python's binascii. A short last group is padded with bytes of value 32, which
// binascii calls trailing garbage; like Python's email package it then decodes only the
// characters that the line's count needs.
TEST(UuencodeTest, BlocksDecodeWithBinascii)
{
    std::mt19937 random(11);
    for (const std::size_t size : {1u, 2u, 3u, 44u, 45u, 46u, 1799u, 1800u}) {
        std::string block(size, '\0');
        for (char &c : block)
            c = char(random() % 256);
        const std::string encoded = EncodeUuencodeBlock(block);
        if (size == 1800) {
            EXPECT_EQ(encoded.size(), 40u * 63);
        }
        const std::string decoded = runPython(
            "import sys, binascii\n"
            "out = sys.stdout.buffer\n"
            "for line in sys.stdin.buffer.read().split(b'\\r\\n')[:-1]:\n"
            "    out.write(binascii.a2b_uu(line[:1 + ((line[0] - 32) * 4 + 2) // 3]))\n",
            encoded);
        EXPECT_EQ(decoded, block) << size << " bytes";
    }
}

} // namespace
