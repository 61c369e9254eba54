#pragma once

#include <QStringView>

// Where the character class that opens at pattern[open] ("[") ends in a regular expression as
// RE2 reads it: the index after its closing "]", or the pattern's size when it is not closed.
// A "]" first in the class (after an optional "^") is a member, as are escaped characters and
// named classes ("[:alpha:]").
qsizetype characterClassEnd(QStringView pattern, qsizetype open);
