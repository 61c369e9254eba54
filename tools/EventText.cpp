/*
 * Escapes text byte by byte into one line of printable ASCII, and prints it as vorpa-sendmail's
 * diagnostic. printDiagnostic passes its text through escapeEventText, so only the final newline
 * is a raw control byte.
 */
#include "tools/EventText.h"

std::string escapeEventText(std::string_view text)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '\\':
            out += "\\\\";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (b < 32 || b > 126) {
                out += "\\x";
                // Byte 0xE9 gives hex[14] and hex[9], so "\xe9". The reserve above is only a
                // start, as each escape takes two or four bytes.
                out += hex[b >> 4];
                out += hex[b & 15];
            } else {
                out += c;
            }
        }
    }
    return out;
}

void printDiagnostic(std::FILE *stream, std::string_view text)
{
    std::fprintf(stream, "vorpa-sendmail: %s\n", escapeEventText(text).c_str());
}
