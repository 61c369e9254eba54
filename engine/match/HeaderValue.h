#pragma once

#include "terms/Term.h"

#include <QStringView>

// One header field of an article as a scan read it, for the terms to look in. From the
// overview a field is its bare value; from a whole header it is its line, "Name: value", so
// that a term without a prefix reads the header as it always did, while a header prefix and a
// regular expression look at the value alone (where ^ and $ are the value's ends).
struct HeaderValue {
    TermField field = TermField::Ticked; // Subject, From, Organization, Newsgroups; Ticked: another field
    QStringView line; // what a term without a header prefix looks in
    qsizetype valueStart = 0; // where the value begins in line
    bool ticked = false; // a term without a header prefix looks here: its box is ticked, or the whole header is read

    QStringView value() const { return line.sliced(valueStart); }
};
