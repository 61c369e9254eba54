#include "engine/match/MatchText.h"

#include <QChar>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace {

char *writeUtf8(char32_t code, char *out)
{
    if (code < 0x80) {
        *out++ = char(code);
        return out;
    }
    if (code < 0x800) {
        *out++ = char(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
        *out++ = char(0xE0 | (code >> 12));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
    } else {
        *out++ = char(0xF0 | (code >> 18));
        *out++ = char(0x80 | ((code >> 12) & 0x3F));
        *out++ = char(0x80 | ((code >> 6) & 0x3F));
    }
    *out++ = char(0x80 | (code & 0x3F));
    return out;
}

// ASCII folds within ASCII, and only A-Z change.
char foldAscii(char16_t unit)
{
    return char(unit + ((unsigned(unit) - 'A' < 26u) ? 0x20 : 0));
}

// Whether a character may fold to more than one (CaseFolding.txt's F mappings: "ß", "İ", "ŉ",
// "ǰ", "ΐ", "ΰ", "և", "ẖ" to "ẞ", Greek with ypogegrammeni or perispomeni, the Latin and Armenian
// ligatures). Every other character folds to one, its simple folding.
bool mayFoldToSeveral(char32_t code)
{
    return code == 0xDF || code == 0x130 || code == 0x149 || code == 0x1F0 || code == 0x390 || code == 0x3B0
           || code == 0x587 || (code >= 0x1E96 && code <= 0x1E9E) || (code >= 0x1F50 && code <= 0x1FFC)
           || (code >= 0xFB00 && code <= 0xFB17);
}

// Full case folding of one character (ICU's default folding, as CaseFolding.txt's C and F
// mappings say): at most three characters, written as UTF-8.
char *writeFolded(char32_t code, char *out)
{
    if (!mayFoldToSeveral(code))
        return writeUtf8(char32_t(u_foldCase(UChar32(code), U_FOLD_CASE_DEFAULT)), out);
    UChar source[2];
    int32_t sourceUnits = 0;
    if (QChar::requiresSurrogates(code)) {
        source[sourceUnits++] = QChar::highSurrogate(code);
        source[sourceUnits++] = QChar::lowSurrogate(code);
    } else {
        source[sourceUnits++] = UChar(code);
    }
    UChar folded[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t units = u_strFoldCase(folded, 8, source, sourceUnits, U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status)) // never for one character; its code then stands for itself
        return writeUtf8(code, out);
    for (int32_t i = 0; i < units; ++i) {
        char32_t unit = folded[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < units && QChar::isLowSurrogate(folded[i + 1]))
            unit = QChar::surrogateToUcs4(char16_t(unit), folded[++i]);
        out = writeUtf8(unit, out);
    }
    return out;
}

} // namespace

QString foldedCase(QStringView text)
{
    // Folding never makes a text more than three times as long (U+0390 becomes three characters).
    QString folded(text.size() * 3, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t units = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()),
                                        reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()),
                                        U_FOLD_CASE_DEFAULT, &status);
    if (U_FAILURE(status))
        return text.toString();
    folded.truncate(units);
    return folded;
}

char *writeMatchBytes(QStringView text, LetterCase letterCase, char *out)
{
    const bool fold = letterCase == LetterCase::Insensitive;
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    // A run of white space is written once it ends: as a line break when its last character
    // is one (the end of a field), else as one space (a fold, or blanks between words).
    bool inRun = false;
    bool runEndsLine = false;
    // Headers are mostly ASCII words with single spaces: blocks of that are copied (and
    // folded) in loops the compiler vectorises.
    constexpr int block = 16;
    while (unit < end) {
        // The unit after the block counts too: a space there would make a run with a space at
        // the block's end.
        if (!inRun && end - unit > block) {
            char16_t any = 0;
            char16_t runs = 0;
            for (int i = 0; i < block; ++i) {
                any |= unit[i];
                // TAB, LF, VT, FF or CR, or a space with a space after it
                runs |= char16_t(char16_t(unit[i] - 9) < 5)
                        | (char16_t(unit[i] == u' ') & char16_t(unit[i + 1] == u' '));
            }
            if (any < 0x80 && runs == 0) {
                for (int i = 0; i < block; ++i)
                    out[i] = fold ? foldAscii(unit[i]) : char(unit[i]);
                unit += block;
                out += block;
                continue;
            }
        }
        char32_t code = *unit++;
        if (code > 0x20 && code < 0x80) {
            if (inRun) {
                *out++ = runEndsLine ? '\n' : ' ';
                inRun = false;
            }
            *out++ = fold ? foldAscii(char16_t(code)) : char(code);
            continue;
        }
        if (QChar::isHighSurrogate(code) && unit < end && QChar::isLowSurrogate(*unit))
            code = QChar::surrogateToUcs4(char16_t(code), *unit++);
        if (QChar::isSpace(code)) {
            inRun = true;
            runEndsLine = code == U'\n';
            continue;
        }
        if (inRun) {
            *out++ = runEndsLine ? '\n' : ' ';
            inRun = false;
        }
        if (code < 0x80)
            *out++ = char(code); // a control character, or DEL: no case
        else // folding may change the byte length: the Kelvin sign folds to "k", "ß" to "ss"
            out = fold ? writeFolded(code, out) : writeUtf8(code, out);
    }
    if (inRun)
        *out++ = runEndsLine ? '\n' : ' ';
    return out;
}

std::string matchBytes(QStringView text, LetterCase letterCase)
{
    std::string bytes(std::size_t(maxMatchBytes(text.size())), '\0');
    bytes.resize(std::size_t(writeMatchBytes(text, letterCase, bytes.data()) - bytes.data()));
    return bytes;
}

std::string_view matchBytes(QStringView text, LetterCase letterCase, std::vector<char> &buffer)
{
    if (buffer.size() < std::size_t(maxMatchBytes(text.size())))
        buffer.resize(std::size_t(maxMatchBytes(text.size())));
    const char *const end = writeMatchBytes(text, letterCase, buffer.data());
    return {buffer.data(), std::size_t(end - buffer.data())};
}
