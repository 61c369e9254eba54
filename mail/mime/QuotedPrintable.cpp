/*
 * Writes bytes as quoted-printable in blocks, with the caller's int carrying the output column so
 * that soft breaks fall where one call would put them, and tells whether a message line needs that
 * encoding.
 */
#include "mail/mime/QuotedPrintable.h"

#include "mail/mime/HexDigits.h"
#include "mail/mime/Sizes.h"

#include <algorithm>

std::string EncodeQuotedPrintable(std::string_view bytes, int &column, QuotedPrintableBreaks breaks)
{
    std::string out;
    out.reserve(bytes.size() * 3 + bytes.size() / 23 * 3 + 3);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (breaks == QuotedPrintableBreaks::Kept && c == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') {
            out += "\r\n";
            column = 0;
            ++at;
            continue;
        }
        const auto b = static_cast<unsigned char>(c);
        const bool literal = ((b >= 33 && b <= 60) || (b >= 62 && b <= 126)) && !(b == '.' && column == 0);
        if (literal) {
            out += c;
            column += 1;
        } else {
            out += '=';
            out += hexDigits[b >> 4];
            out += hexDigits[b & 15];
            column += 3;
        }
        // In the worst case the column is at 70 and an escape takes it to 73; with the "=" of the
        // soft break, that line then holds 74 characters.
        if (column > 70) {
            out += "=\r\n";
            column = 0;
        }
    }
    return out;
}

bool needsQuotedPrintable(std::string_view line)
{
    // SMTP doubles a leading ".", so a line of 998 characters that starts with "." is 999
    // characters on the wire.
    const std::size_t wireLength = line.size() + (line.starts_with('.') ? 1 : 0);
    return wireLength > maxWireLineLength || std::any_of(line.begin(), line.end(), [](char c) {
               const auto b = static_cast<unsigned char>(c);
               return b > 126 || b == 0 || b == '\r' || b == '\n';
           });
}
