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

// The text as Q-encoded words (RFC 2047 4.2) of at most maxEncodedWordLength characters, the
// first at most `firstWordLength`, separated by blanks.
std::string encodeWords(std::string_view text, std::size_t firstWordLength, WordPlace place)
{
    constexpr std::string_view wordEnd = "?=";
    constexpr std::size_t shortestWord = encodedWordStart.size() + 3 + wordEnd.size();
    std::size_t wordLength = firstWordLength >= shortestWord ? firstWordLength : maxEncodedWordLength;
    std::string words(encodedWordStart);
    std::size_t wordStart = 0;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        const char escaped[] = {'=', hexDigits[b >> 4], hexDigits[b & 15]};
        const std::string_view piece = b == ' '                 ? std::string_view("_")
                                       : standsAsItIs(b, place) ? std::string_view(&c, 1)
                                                                : std::string_view(escaped, 3);
        if (words.size() - wordStart + piece.size() + wordEnd.size() > wordLength) {
            words.append(wordEnd).append(" ");
            wordStart = words.size();
            words.append(encodedWordStart);
            wordLength = maxEncodedWordLength;
        }
        words.append(piece);
    }
    return words.append(wordEnd);
}

} // namespace

bool HasEightBit(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), aboveAscii);
}

std::string EncodeHeaderWord(std::string_view text, std::size_t firstWordLength)
{
    if (!HasEightBit(text) && !hasUnfoldableWord(text))
        return std::string(text);
    return encodeWords(text, firstWordLength, WordPlace::Text);
}

std::string EncodeTextField(std::string_view name, std::string_view value)
{
    std::string field(name);
    field += ": ";
    const std::size_t room = maxEncodedLineLength - std::min(field.size(), maxEncodedLineLength);
    return field + EncodeHeaderWord(value, room);
}

std::string EncodeHeaderLine(std::string_view line)
{
    const auto separator = line.find(": ");
    if (separator != std::string_view::npos)
        return EncodeTextField(line.substr(0, separator), line.substr(separator + 2, 999)) + "  ";
    // "NAME:value" goes as it is while it fits on a line as 7-bit text; otherwise it is
    // written as "NAME: value" so that it can be encoded and folded instead of cut.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || (line.size() <= maxLineLength && !HasEightBit(line)))
        return std::string(line);
    return EncodeTextField(line.substr(0, colon), line.substr(colon + 1, 999)) + "  ";
}

std::string EncodeDisplayName(std::string_view name, std::size_t firstWordLength)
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
        return encodeWords(name, firstWordLength, WordPlace::Phrase);
    return quoted;
}
