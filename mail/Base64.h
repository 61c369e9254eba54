#pragma once

#include <cstddef>

// Writes the four base64 characters (RFC 1521 5.2) of one group of 1 to 3 bytes to `out` and
// returns the position after them: a group of two ends in "=", a group of one in "==".
inline char *encodeBase64Group(const unsigned char *bytes, std::size_t count, char *out)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const unsigned b0 = bytes[0];
    const unsigned b1 = count > 1 ? bytes[1] : 0;
    const unsigned b2 = count > 2 ? bytes[2] : 0;
    out[0] = alphabet[b0 >> 2];
    out[1] = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = count > 1 ? alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out[3] = count > 2 ? alphabet[b2 & 63] : '=';
    return out + 4;
}
