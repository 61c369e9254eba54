#include "mail/mime/QuotedPrintable.h"

#include "mail/mime/HexDigits.h"

std::string EncodeQuotedPrintable(std::string_view bytes, int &column)
{
    std::string out;
    out.reserve(bytes.size() * 3 + bytes.size() / 23 * 3 + 3);
    for (const char c : bytes) {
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
        if (column > 70) {
            out += "=\r\n";
            column = 0;
        }
    }
    return out;
}
