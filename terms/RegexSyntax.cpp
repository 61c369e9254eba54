/*
 * Scans a regular expression's character class up to its closing bracket.
 */
#include "terms/RegexSyntax.h"

#include <algorithm>

qsizetype characterClassEnd(QStringView pattern, qsizetype open)
{
    const qsizetype size = pattern.size();
    qsizetype end = open + 1;
    if (end < size && pattern[end] == u'^')
        ++end;
    // A "]" right after "[" or "[^" is a member. For "[]a]", end passes index 1, stops at the "]"
    // at 3 and returns 4.
    if (end < size && pattern[end] == u']')
        ++end;
    while (end < size && pattern[end] != u']') {
        if (pattern[end] == u'\\') {
            end += 2;
        } else if (pattern.sliced(end).startsWith(u"[:")) {
            const qsizetype close = pattern.indexOf(u":]", end + 2);
            // An unclosed "[:" counts only its own "[".
            end = close < 0 ? end + 1 : close + 2;
        } else {
            ++end;
        }
    }
    return std::min(end + 1, size);
}
