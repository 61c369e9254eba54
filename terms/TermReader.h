#pragma once

#include "terms/Term.h"

#include <QString>
#include <QStringView>

#include <optional>

// A term line read: the term, or what is wrong with the line in words that name the prefix and
// the character position in the line (from 1), as "regex: unbalanced parenthesis at 7".
struct TermReading {
    std::optional<Term> term;
    QString error;
};

TermReading readTerm(QStringView line);
