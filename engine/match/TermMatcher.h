#pragma once

#include "engine/match/MatchText.h"

#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AhoCorasickScanner;

// Finds which of many terms occur in a text as substrings, in one pass over the text however
// many terms there are (an Aho-Corasick automaton). Built once over every term a caller may ask
// about; each term is known by its index in the list, so the caller tags terms by index (general
// terms, each group's terms) and decides per text which indices count.
//
// Terms and texts are compared character by character, with letter case or without it (Unicode
// simple case folding, as QString::toCaseFolded does). An empty term never matches.
// findTerm() reuses buffers of the matcher: call it from one thread at a time, and not from
// inside its own accept().
class TermMatcher {
public:
    // Throws std::length_error when the terms are too many or too long for one automaton (some
    // 4 GiB of table).
    TermMatcher(const QStringList &terms, LetterCase letterCase);
    ~TermMatcher();
    TermMatcher(const TermMatcher &) = delete;
    TermMatcher &operator=(const TermMatcher &) = delete;

    // Offers the index of each term found in text to accept(), each index at most once, until
    // accept() returns true; returns that index, or std::nullopt when no accepted term occurs.
    // Terms are offered as their first occurrences end, left to right; of terms that end at
    // the same place the longer first, and equal terms by index.
    std::optional<qsizetype> findTerm(QStringView text, const std::function<bool(qsizetype)> &accept) const;

private:
    LetterCase m_letterCase = LetterCase::Sensitive;
    std::unique_ptr<AhoCorasickScanner> m_scanner;
    // The distinct bytes of the terms are the automaton's literals; the term indices of literal n
    // are m_termIndices[m_firstTermIndex[n]] up to m_termIndices[m_firstTermIndex[n + 1]].
    std::vector<std::uint32_t> m_firstTermIndex;
    std::vector<qsizetype> m_termIndices;
    // Scan buffers: the text's bytes, and the scan in which each literal was last offered.
    mutable std::vector<char> m_textBytes;
    mutable std::vector<std::uint32_t> m_offeredInScan;
    mutable std::uint32_t m_scan = 0;
};
