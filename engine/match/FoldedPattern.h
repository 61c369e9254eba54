#pragma once

#include <QString>
#include <QStringView>

// A regular expression made to match a text whose letter case is folded (matchBytes() with
// letter case ignored): it is read as RE2 reads it, far enough to tell its literal characters
// (plain, \x escapes, \Q...\E) from its syntax (escapes of classes, character classes, which
// RE2's case-insensitive mode folds itself, flag groups, repetitions), and its literals are
// folded with Unicode's full case folding, a character that folds to several grouped ("ß{2}"
// reads "(?:ss){2}").
struct FoldedPattern {
    QString folded; // its literal characters folded, the rest as written
    bool turnsCaseOn = false; // a flag group turns letter case on: (?-i) or (?-i:...)
};

FoldedPattern foldedPattern(QStringView pattern);
