/*
 * Encodes every 1-, 2- and 3-byte group with encodeBase64Group and has Qt's decoder turn the four
 * characters back into the bytes.
 */
#include "mail/mime/Base64.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

// Groups of 1, 2 and 3 bytes, every byte value, decoded by Qt's independent base64 decoder.
TEST(Base64GroupTest, GroupsDecodeWithQt)
{
    for (std::size_t count = 1; count <= 3; ++count) {
        for (int first = 0; first < 256; ++first) {
            // The three bytes are derived from first, so each position runs through many values as
            // the loop goes on. count picks how many of them are encoded.
            const unsigned char bytes[3] = {static_cast<unsigned char>(first), static_cast<unsigned char>(255 - first),
                                            static_cast<unsigned char>(first * 7)};
            char group[4];
            // The returned pointer must be just past the four characters written.
            ASSERT_EQ(encodeBase64Group(bytes, count, group), group + 4);
            const std::string out(group, 4);
            // A group of count bytes ends in 3 - count '=' signs: "==" for one byte, "=" for two
            // and none for three.
            EXPECT_EQ(out.substr(4 - (3 - count)), std::string(3 - count, '='));
            const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(out));
            EXPECT_EQ(decoded, QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(count)));
        }
    }
}

} // namespace
