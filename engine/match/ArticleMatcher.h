#pragma once

#include "engine/match/HeaderValue.h"
#include "engine/match/MatchText.h"
#include "engine/match/TermMatcher.h"
#include "terms/Term.h"

#include <QStringView>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The filter terms of a pass against an article's header fields. Built once per pass from the
// terms as readTerm() reads them (a line it refuses is never given here), each with the list
// it comes from: -1 for the general list, else the index of its group. An article scanned in a
// group is judged by the general terms and that group's terms alone.
//
// Where a term looks: a term without a header prefix in the line of each value that is ticked,
// a header prefix in the value() of the values of its header, ticked or not; a regular
// expression looks in value() either way, so that ^ and $ are the value's ends.
//
// How it matches, letter case as the pass says (full case folding when it is ignored), runs of
// white space as one:
// - Substrings and whole words through one automaton, one scan of a text however many terms;
//   a whole word's occurrence counts where it starts and ends on a word boundary as Unicode's
//   UAX #29 places them in the matched text (ICU's word break iterator, asked only when such a
//   term occurs). The start of a value is a boundary.
// - Regular expressions with RE2, whose time is linear in the text whatever the expression:
//   all of them in one RE2::Set per kind of text (a scan for all), each tried alone where the
//   set runs out of memory. With letter case ignored, an expression matches the folded text,
//   with its literal characters (\x{...} and \Q...\E too) folded the same way ("straße" reads
//   "strasse"), RE2's own case-insensitive mode on, so that [A-Z] still matches the folded
//   letters; a character class is left to RE2, which folds one character to one ([ß] does not
//   match "ss"). An expression that turns letter case on for a part ((?-i)) matches the unfolded
//   text, RE2's own simple folding doing the rest. With letter case heeded, the unfolded text,
//   (?i) as RE2 has it.
//
// An empty term never matches. match() reuses buffers of the matcher: call it from one thread
// at a time.
class ArticleMatcher {
public:
    // A term and the list it comes from: -1 the general list, else its group's index.
    struct OwnedTerm {
        Term term;
        int owner = -1;
    };

    // What the terms make of an article.
    struct Verdict {
        // The index of the first inclusion term that matches, in the order the matcher was
        // given them (of the general list's and the group's); none when no inclusion matches.
        std::optional<qsizetype> inclusion;
        // An exclusion of the general list or of the group matches: the article is not mailed,
        // whatever else matches. Known also when no inclusion matches.
        bool excluded = false;

        bool operator==(const Verdict &) const = default;
    };

    // Throws std::length_error when the substrings are too many or too long for one automaton.
    ArticleMatcher(std::vector<OwnedTerm> terms, LetterCase letterCase);
    ~ArticleMatcher();
    ArticleMatcher(const ArticleMatcher &) = delete;
    ArticleMatcher &operator=(const ArticleMatcher &) = delete;

    // Judges an article scanned in group (its index) by its header values.
    Verdict match(int group, std::span<const HeaderValue> values) const;

    // Whether some term looks only in that header: the scan must then read it, ticked or not.
    bool looksIn(TermField field) const;

private:
    struct Regexes;
    struct WordBoundaries;

    // Whether term index counts in a text of an article scanned in group: its list, where it
    // looks (unprefixedLook: the text is where a term without a header prefix looks; fieldLook:
    // it is the value of fieldOfText), and whether the verdict could still change by it.
    bool counts(qsizetype index, int group, bool unprefixedLook, bool fieldLook, TermField fieldOfText,
                const Verdict &verdict) const;
    // Scans text for substrings and whole words; returns its bytes, as m_letterCase writes them.
    std::string_view scanLiterals(int group, QStringView text, bool unprefixedLook, bool fieldLook,
                                  TermField fieldOfText, Verdict &verdict) const;
    // Tries the regular expressions on value(), whose bytes as m_letterCase writes them may be known.
    void matchRegexes(int group, const HeaderValue &value, std::optional<std::string_view> valueBytes,
                      Verdict &verdict) const;
    bool isWholeWord(std::string_view bytes, std::size_t start, std::size_t end) const;
    void record(qsizetype index, Verdict &verdict) const;

    std::vector<OwnedTerm> m_terms;
    LetterCase m_letterCase = LetterCase::Sensitive;
    // Substrings and whole words; the automaton's term n is m_terms[m_termOfLiteral[n]].
    std::unique_ptr<TermMatcher> m_literals;
    std::vector<qsizetype> m_termOfLiteral;
    std::unique_ptr<Regexes> m_regexes;
    std::unique_ptr<WordBoundaries> m_words;
    // What the terms look in: bit n for TermField n (Ticked: a term without a header prefix).
    unsigned m_literalFields = 0;
    unsigned m_regexFields = 0;
    // The bytes of the text scanned, and of a value written otherwise for the expressions.
    mutable std::vector<char> m_bytes;
    mutable std::vector<char> m_regexBytes;
};
