#pragma once

#include "engine/Settings.h"
#include "engine/match/ArticleMatcher.h"

#include <QString>
#include <QStringList>

#include <vector>

// The term lines of the settings read for what they mean: the general terms, then each group's
// in the order of the file. A line that does not read is left out, with a line in words that
// names the line, its list and what is wrong, for the log and for --check:
//   the term "regex:(a" of group comp.lang.c++ cannot be used: regex: unbalanced parenthesis at 7
struct SettingsTerms {
    // Each term with its list: -1 the general list, else its group's index in Settings::groups.
    std::vector<ArticleMatcher::OwnedTerm> terms;
    // The line of each term as config.txt holds it: what a mail names as the term that matched.
    QStringList lines;
    QStringList refusals;
};

SettingsTerms readSettingsTerms(const Settings &settings);
