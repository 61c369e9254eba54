/*
 * Appends one group of 1 to 3 bytes to `out` as four base64 characters, with "=" padding a short
 * group.
 */
#include "Base64.h"

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

void appendBase64Group(std::string &out, const unsigned char *bytes, std::size_t count)
{
    const unsigned b0 = bytes[0];
    const unsigned b1 = count > 1 ? bytes[1] : 0;
    const unsigned b2 = count > 2 ? bytes[2] : 0;
    // Byte 77 alone: 77>>2=19 gives T, (77&3)<<4=16 gives Q, then "==", making "TQ==".
    out += alphabet[b0 >> 2];
    out += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out += count > 1 ? alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
    out += count > 2 ? alphabet[b2 & 63] : '=';
}
