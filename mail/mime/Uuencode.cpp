/*
 * Turns a block of bytes into uuencoded lines, packing each three bytes into four 6-bit values
 * offset by 32.
 */
#include "mail/mime/Uuencode.h"

#include <algorithm>

namespace {

void appendGroup(std::string &out, unsigned char b0, unsigned char b1, unsigned char b2)
{
    out += static_cast<char>(32 + (b0 >> 2));
    out += static_cast<char>(32 + (((b0 & 3) << 4) | (b1 >> 4)));
    out += static_cast<char>(32 + (((b1 & 15) << 2) | (b2 >> 6)));
    out += static_cast<char>(32 + (b2 & 63));
}

} // namespace

std::string EncodeUuencodeBlock(std::string_view bytes)
{
    std::string out;
    // Reserves four characters for each started group of three bytes, plus three per line for the
    // length character and CR LF.
    out.reserve((bytes.size() + 2) / 3 * 4 + (bytes.size() + uuencodeLineBytes - 1) / uuencodeLineBytes * 3);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    for (std::size_t start = 0; start < bytes.size(); start += uuencodeLineBytes) {
        const std::size_t count = std::min(uuencodeLineBytes, bytes.size() - start);
        const unsigned char *line = data + start;
        // A full line gives 32 + 45 = 77, which is "M".
        out += static_cast<char>(32 + count);
        std::size_t i = 0;
        for (; i + 3 <= count; i += 3)
            appendGroup(out, line[i], line[i + 1], line[i + 2]);
        if (i < count)
            appendGroup(out, line[i], i + 1 < count ? line[i + 1] : 32, 32);
        out += "\r\n";
    }
    return out;
}
