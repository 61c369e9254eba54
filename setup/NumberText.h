#pragma once

#include <QString>

// The text rules of the window's number fields, which hold their text exactly as typed.

// The text after the up or down button has been pressed steps times (negative: down). A whole
// number in decimal digits, with an optional sign, steps by one; a number with decimalPoint
// keeps its number of decimals; any other text counts as 0. A whole number at or beyond the ends
// of the 64-bit range stays as it is.
QString steppedNumber(const QString &text, int steps, const QString &decimalPoint);

// Whether an edit that turned before into after typed only characters a number field accepts:
// the digits 0 to 9, "+", "-" and the decimal point. Text that was already there (read from
// config.txt, say) is kept whatever it holds.
bool isNumberEdit(const QString &before, const QString &after, const QString &decimalPoint);
