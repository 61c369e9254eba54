#include "mail/mime/HeaderWords.h"

#include "mail/mime/HeaderFolding.h"
#include "mail/mime/HexDigits.h"
#include "mail/mime/Sizes.h"

#include <algorithm>

namespace {

bool aboveAscii(char c)
{
    return static_cast<unsigned char>(c) > 126;
}

// Where an encoded word stands: in unstructured text, or in a phrase (a display name), where
// RFC 2047 5 (3) lets fewer characters stand as they are.
enum class WordPlace { Text, Phrase };

bool standsAsItIs(unsigned char b, WordPlace place)
{
    if (place == WordPlace::Phrase)
        return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '!' || b == '*'
               || b == '+' || b == '-' || b == '/';
    return (b >= 33 && b <= 60) || b == 62 || (b >= 64 && b <= 94) || (b >= 96 && b <= 126);
}

// The bytes of the character that begins at `at`: one, or in UTF-8 a lead byte with the
// continuation bytes after it, which an encoded word never splits.
std::size_t characterBytes(std::string_view text, std::size_t at, std::string_view charset)
{
    std::size_t end = at + 1;
    if (charset == utf8Charset) {
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return end - at;
}

// The text as Q-encoded words (RFC 2047 4.2) of at most maxEncodedWordLength characters, the
// first at most `firstWordLength`, separated by blanks.
std::string encodeWords(std::string_view text, std::size_t firstWordLength, WordPlace place, std::string_view charset)
{
    constexpr std::string_view wordEnd = "?=";
    const std::string start = encodedWordStart(charset);
    // Room for the widest character: one byte, or four of UTF-8, each as "=XX".
    const std::size_t shortestWord = start.size() + (charset == utf8Charset ? 12 : 3) + wordEnd.size();
    std::size_t wordLength = firstWordLength >= shortestWord ? firstWordLength : maxEncodedWordLength;
    std::string words(start);
    std::size_t wordStart = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::string piece;
        const std::size_t bytes = characterBytes(text, at, charset);
        for (const char c : text.substr(at, bytes)) {
            const auto b = static_cast<unsigned char>(c);
            if (b == ' ')
                piece += '_';
            else if (standsAsItIs(b, place))
                piece += c;
            else
                piece.append({'=', hexDigits[b >> 4], hexDigits[b & 15]});
        }
        at += bytes;
        if (words.size() - wordStart + piece.size() + wordEnd.size() > wordLength) {
            words.append(wordEnd).append(" ");
            wordStart = words.size();
            words.append(start);
            wordLength = maxEncodedWordLength;
        }
        words.append(piece);
    }
    return words.append(wordEnd);
}

} // namespace

std::string encodedWordStart(std::string_view charset)
{
    return "=?" + std::string(charset) + "?Q?";
}

bool HasEightBit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), aboveAscii);
}

std::string EncodeHeaderWord(std::string_view text, std::size_t firstWordLength, std::string_view charset)
{
    if (!HasEightBit(text) && !hasUnfoldableWord(text))
        return std::string(text);
    return encodeWords(text, firstWordLength, WordPlace::Text, charset);
}

std::string EncodeTextField(std::string_view name, std::string_view value, std::string_view charset)
{
    std::string field(name);
    field += ": ";
    const std::size_t room = maxEncodedLineLength - std::min(field.size(), maxEncodedLineLength);
    return field + EncodeHeaderWord(value, room, charset);
}

std::string EncodeHeaderLine(std::string_view line, std::string_view charset)
{
    const auto separator = line.find(": ");
    if (separator != std::string_view::npos)
        return EncodeTextField(line.substr(0, separator), line.substr(separator + 2, 999), charset) + "  ";
    // "NAME:value" goes as it is while it fits on a line as 7-bit text; otherwise it is
    // written as "NAME: value" so that it can be encoded and folded instead of cut.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || (line.size() <= maxLineLength && !HasEightBit(line)))
        return std::string(line);
    return EncodeTextField(line.substr(0, colon), line.substr(colon + 1, 999), charset) + "  ";
}

std::string EncodeDisplayName(std::string_view name, std::size_t firstWordLength, std::string_view charset)
{
    std::string quoted;
    if (name.find_first_of("()<>[]:;@\\,.\"") != std::string_view::npos) {
        quoted = "\"";
        for (const char c : name) {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = name;
    }
    if (HasEightBit(name) || hasUnfoldableWord(quoted))
        return encodeWords(name, firstWordLength, WordPlace::Phrase, charset);
    return quoted;
}

std::string withoutControls(std::string_view value)
{
    std::string clean;
    clean.reserve(value.size());
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\t')
            clean += ' ';
        else if (b >= 32 && b != 127)
            clean += c;
    }
    clean.erase(clean.find_last_not_of(' ') + 1);
    return clean;
}
