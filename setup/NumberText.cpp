/*
 * Implements the number fields' text rules with plain character tests instead of locale parsing.
 * Stepping reads a whole number as 64 bits, a decimal as a double in the C locale, and anything
 * else as 0. The edit check compares the text before and after an edit and tests only the inserted
 * characters, so NumberField can call it from validate.
 */
#include "setup/NumberText.h"

#include <algorithm>
#include <limits>

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isSign(QChar c)
{
    return c == QLatin1Char('+') || c == QLatin1Char('-');
}

// Digits with an optional sign: a whole number, whether or not it fits 64 bits.
bool isWholeNumber(const QString &text)
{
    // A lone sign leaves no digits, so neither "+" nor the empty text is a whole number.
    const QStringView digits = QStringView(text).mid(!text.isEmpty() && isSign(text.front()) ? 1 : 0);
    return !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), isDigit);
}

bool stepFits(qlonglong value, int steps)
{
    constexpr qlonglong most = std::numeric_limits<qlonglong>::max();
    constexpr qlonglong least = std::numeric_limits<qlonglong>::min();
    // The limit is moved by steps rather than value by steps, so the test cannot overflow itself:
    // a value one below the maximum with steps 2 fails because it is greater than the maximum
    // minus 2.
    return steps >= 0 ? value <= most - steps : value >= least - steps;
}

// The characters an edit inserted: what lies between the common start and the common end.
QStringView inserted(const QString &before, const QString &after)
{
    qsizetype start = 0;
    while (start < before.size() && start < after.size() && before[start] == after[start])
        ++start;
    qsizetype end = 0;
    // The end scan stops where the common start ends, so the two never overlap: "aa" turned into
    // "aaa" gives start 2, end 0 and the inserted text "a".
    while (end < before.size() - start && end < after.size() - start
           && before[before.size() - 1 - end] == after[after.size() - 1 - end])
        ++end;
    return QStringView(after).mid(start, after.size() - start - end);
}

} // namespace

QString steppedNumber(const QString &text, int steps, const QString &decimalPoint)
{
    if (isWholeNumber(text)) {
        bool fits = false;
        const qlonglong value = text.toLongLong(&fits, 10);
        // Digits too many for 64 bits fail toLongLong, and the text comes back unchanged, just as
        // when the step would overflow.
        return fits && stepFits(value, steps) ? QString::number(value + steps) : text;
    }

    const qsizetype point = text.indexOf(decimalPoint);
    if (point >= 0) {
        // Read and written in the C locale, with the user's decimal point put back.
        QString plain = text;
        plain.replace(point, decimalPoint.size(), QLatin1Char('.'));
        bool isDecimal = false;
        const double number = plain.toDouble(&isDecimal);
        // The decimals are counted after the point, so "1,50" with "," stepped by 1 becomes "2.50"
        // in the C locale and then "2,50".
        const qsizetype decimals = text.size() - point - decimalPoint.size();
        if (isDecimal) {
            QString result = QString::number(number + steps, 'f', int(decimals));
            return result.replace(QLatin1Char('.'), decimalPoint);
        }
    }
    // Any other text, the empty text included, steps from 0: "abc" stepped by -1 becomes "-1".
    return QString::number(steps);
}

bool isNumberEdit(const QString &before, const QString &after, const QString &decimalPoint)
{
    // Only what the edit inserted is tested, so deletions always pass and characters already in
    // the text are never refused. A character is accepted if it appears anywhere in decimalPoint.
    const QStringView typed = inserted(before, after);
    return std::all_of(typed.begin(), typed.end(),
                       [&](QChar c) { return isDigit(c) || isSign(c) || decimalPoint.contains(c); });
}
