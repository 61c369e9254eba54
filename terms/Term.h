#pragma once

#include <QString>

// What a filter term means, as its line in the term lists says it. A line without a prefix is
// a substring of the ticked header fields, as every term always was; prefixes that end in a
// colon, in lower case and in any order before the text, give it another meaning:
//   word:    whole words (word boundaries as Unicode defines them)
//   regex:   a regular expression, tried on each header value on its own
//   not:     an exclusion: an article it matches is not mailed, whatever else matches
//   subject: from: organization: newsgroups:   look only in that header, ticked or not
// A line that must begin with one of these words literally begins with a backslash.
enum class TermField { Ticked, Subject, From, Organization, Newsgroups };
enum class TermForm { Substring, Word, Regex };

struct Term {
    bool exclusion = false;
    TermField field = TermField::Ticked;
    TermForm form = TermForm::Substring;
    QString text; // after the prefixes and the escaping backslash

    bool operator==(const Term &) const = default;
};
