#pragma once

#include <array>
#include <cstddef>
#include <cstring>

// A base64 line: 57 bytes give 76 characters, the most RFC 1521 5.2 allows.
inline constexpr std::size_t base64LineBytes = 57;
inline constexpr std::size_t base64LineLength = 76;

namespace base64Detail {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two characters of every 12-bit value, so that a full group takes two lookups.
constexpr std::array<char, 2 * 4096> pairs = [] {
    std::array<char, 2 * 4096> table{};
    for (unsigned value = 0; value < 4096; ++value) {
        table[2 * value] = alphabet[value >> 6];
        table[2 * value + 1] = alphabet[value & 63];
    }
    return table;
}();

} // namespace base64Detail

// Writes the four base64 characters (RFC 1521 5.2) of one group of 1 to 3 bytes to `out` and
// returns the position after them: a group of two ends in "=", a group of one in "==".
inline char *encodeBase64Group(const unsigned char *bytes, std::size_t count, char *out)
{
    using namespace base64Detail;
    if (count == 3) {
        const unsigned group = (unsigned(bytes[0]) << 16) | (unsigned(bytes[1]) << 8) | bytes[2];
        std::memcpy(out, &pairs[2 * (group >> 12)], 2);
        std::memcpy(out + 2, &pairs[2 * (group & 4095)], 2);
        return out + 4;
    }
    const unsigned b0 = bytes[0];
    const unsigned b1 = count > 1 ? bytes[1] : 0;
    out[0] = alphabet[b0 >> 2];
    out[1] = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = count > 1 ? alphabet[(b1 & 15) << 2] : '=';
    out[3] = '=';
    return out + 4;
}
