#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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

// Writes the 76 characters of one full line (base64LineBytes bytes) to `out` and returns the
// position after them. Two groups at a time: one load of eight bytes, of which six are used
// (never past the line's 57), and four table lookups.
inline char *encodeBase64Line(const unsigned char *bytes, char *out)
{
    using namespace base64Detail;
    static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
    constexpr std::size_t doubleGroup = 6;
    std::size_t i = 0;
    for (; i + 8 <= base64LineBytes; i += doubleGroup) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        if constexpr (std::endian::native == std::endian::little)
            word = __builtin_bswap64(word); // the first byte in the top bits
        std::memcpy(out, &pairs[2 * ((word >> 52) & 4095)], 2);
        std::memcpy(out + 2, &pairs[2 * ((word >> 40) & 4095)], 2);
        std::memcpy(out + 4, &pairs[2 * ((word >> 28) & 4095)], 2);
        std::memcpy(out + 6, &pairs[2 * ((word >> 16) & 4095)], 2);
        out += 8;
    }
    for (; i < base64LineBytes; i += 3)
        out = encodeBase64Group(bytes + i, 3, out);
    return out;
}
