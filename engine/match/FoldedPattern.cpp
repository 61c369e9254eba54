/*
 * Rewrites a regular expression so that it matches a case-folded text. It walks the pattern one
 * UTF-16 unit or surrogate pair at a time and copies its syntax as written: class escapes,
 * character classes, flag groups and plain ASCII, which RE2's case-insensitive mode handles.
 * Literal characters (non-ASCII characters, \x escapes of them, everything between \Q and \E) go
 * through appendFoldedLiteral. Along the way it sets turnsCaseOn when a flag group turns i off.
 */
#include "engine/match/FoldedPattern.h"

#include "engine/match/MatchText.h"
#include "terms/RegexSyntax.h"

#include <QList>

#include <algorithm>

namespace {

// One character of an expression's text as RE2 reads it literally, with its full case folding:
// ASCII punctuation escaped, a character that folds to several ("ß" to "ss") grouped, so that a
// repetition after it repeats them all.
void appendFoldedLiteral(QString &pattern, char32_t code)
{
    // ASCII is kept unfolded, but punctuation is escaped, because text from \Q...\E ends up
    // outside the quoting: a "." there must stay a dot.
    if (code < 0x80) {
        if (!isAsciiWordByte(char(code)))
            pattern += QLatin1Char('\\');
        pattern += QChar(char16_t(code));
        return;
    }
    const QString character = QString::fromUcs4(&code, 1);
    const QString folded = foldedCase(character);
    // The count is in characters, not units: "ß" folds to "ss" (two) and becomes "(?:ss)", while a
    // character beyond the BMP that folds to one character is two units and needs no group.
    if (folded.toUcs4().size() > 1)
        pattern += QStringLiteral("(?:") + folded + QLatin1Char(')');
    else
        pattern += folded;
}

} // namespace

FoldedPattern foldedPattern(QStringView pattern)
{
    FoldedPattern read;
    const qsizetype size = pattern.size();
    // Joins a valid surrogate pair into one code; a lone surrogate is taken as its own unit.
    const auto codeAt = [&](qsizetype i, qsizetype &units) {
        if (pattern[i].isHighSurrogate() && i + 1 < size && pattern[i + 1].isLowSurrogate()) {
            units = 2;
            return QChar::surrogateToUcs4(pattern[i], pattern[i + 1]);
        }
        units = 1;
        return char32_t(pattern[i].unicode());
    };
    bool quoting = false;
    qsizetype i = 0;
    while (i < size) {
        const QChar c = pattern[i];
        const QChar next = i + 1 < size ? pattern[i + 1] : QChar();
        qsizetype units = 1;
        if (quoting) {
            // The \Q and \E markers are dropped from the output, since every quoted character is
            // written as an escaped literal instead.
            if (c == u'\\' && next == u'E') {
                quoting = false;
                i += 2;
            } else {
                appendFoldedLiteral(read.folded, codeAt(i, units));
                i += units;
            }
            continue;
        }
        if (c == u'\\' && next == u'Q') {
            quoting = true;
            i += 2;
            continue;
        }
        // "\x{DF}" gives code 0xDF and then "(?:ss)". "\x41" (below 0x80), digits that fail to
        // parse, or a surrogate are copied as written for RE2 to read. With no closing brace, the
        // rest of the pattern is copied.
        if (c == u'\\' && next == u'x') {
            // \xHH or \x{H...}: a character named by its code
            qsizetype end = i + 2;
            QStringView digits;
            if (end < size && pattern[end] == u'{') {
                const qsizetype close = pattern.indexOf(u'}', end);
                digits = close < 0 ? QStringView() : pattern.sliced(end + 1, close - end - 1);
                end = close < 0 ? size : close + 1;
            } else {
                digits = pattern.sliced(end, std::min<qsizetype>(2, size - end));
                end += digits.size();
            }
            bool ok = false;
            const uint code = digits.toUInt(&ok, 16);
            if (ok && code >= 0x80 && code <= 0x10FFFF && !QChar::isSurrogate(code))
                appendFoldedLiteral(read.folded, char32_t(code));
            else
                read.folded += pattern.sliced(i, end - i);
            i = end;
            continue;
        }
        if (c == u'\\') {
            // \p{Greek}, \pL, \d, \b, \., ...: as written; they are no letters to fold
            qsizetype end = std::min(i + 2, size);
            // "\p{Greek}" is taken up to its brace; for "\pL", close equals end, so the single
            // letter name is kept.
            if ((next == u'p' || next == u'P') && end < size) {
                const qsizetype close = pattern[end] == u'{' ? pattern.indexOf(u'}', end) : end;
                end = close < 0 ? size : close + 1;
            } else if (end < size && next.isHighSurrogate()) {
                ++end;
            }
            read.folded += pattern.sliced(i, end - i);
            i = end;
            continue;
        }
        if (c == u'[') {
            // A character class as written: RE2 folds its members.
            const qsizetype end = characterClassEnd(pattern, i);
            read.folded += pattern.sliced(i, end - i);
            i = end;
            continue;
        }
        if (c == u'(' && next == u'?') {
            // (?flags) or (?flags:...): a flag after the minus is turned off
            qsizetype end = i + 2;
            bool off = false;
            // For "(?s-i:", the minus sets off and the following i sets turnsCaseOn; "(?i)" alone
            // does not. The scan stops at the first character that is neither a letter nor a
            // minus.
            while (end < size && (pattern[end].isLetter() || pattern[end] == u'-')) {
                if (pattern[end] == u'-')
                    off = true;
                else if (off && pattern[end] == u'i')
                    read.turnsCaseOn = true;
                ++end;
            }
            read.folded += pattern.sliced(i, end - i);
            i = end;
            continue;
        }
        // Outside an escape, an ASCII character (a letter or a metacharacter) is copied unchanged.
        const char32_t code = codeAt(i, units);
        if (code < 0x80)
            read.folded += c;
        else
            appendFoldedLiteral(read.folded, code);
        i += units;
    }
    return read;
}
