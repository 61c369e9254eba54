#pragma once

#include "engine/match/MatchText.h"

#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LiteralScanner;

// Finds which of many terms occur in a text as substrings, in one pass over the text however
// many terms there are. Built once over every term a caller may ask about; each term is known by
// its index in the list, so the caller tags terms by index (general terms, each group's terms)
// and decides per text which indices count.
//
// Terms and texts are compared character by character, with letter case or without it (Unicode
// simple case folding, as QString::toCaseFolded does). An empty term never matches.
// findTerm() reuses buffers of the matcher: call it from one thread at a time, and not from
// inside its own accept().
class TermMatcher {
public:
    // How the text is scanned. Vectorscan scans a little faster with thousands of terms (the
    // automaton builds faster and takes less memory; bench/MatchBench.cpp measures both); the
    // automaton of our own stands in where vectorscan does not run on the processor or cannot
    // compile the terms.
    enum class Scanner { Vectorscan, Automaton };

    // Throws std::length_error when the automaton stands in and the terms are too many or too
    // long for it (its table would pass 2^31 entries).
    TermMatcher(const QStringList &terms, LetterCase letterCase, Scanner scanner = Scanner::Vectorscan);
    ~TermMatcher();
    TermMatcher(const TermMatcher &) = delete;
    TermMatcher &operator=(const TermMatcher &) = delete;

    // Offers the index of each term found in text to accept(), each index at most once and in
    // no promised order, until accept() returns true; returns that index, or std::nullopt when
    // no accepted term occurs.
    std::optional<qsizetype> findTerm(QStringView text, const std::function<bool(qsizetype)> &accept) const;

    // The scanner that runs: the one asked for, or the automaton standing in for vectorscan.
    Scanner scanner() const { return m_scannerKind; }

private:
    LetterCase m_letterCase = LetterCase::Sensitive;
    Scanner m_scannerKind = Scanner::Automaton;
    std::unique_ptr<LiteralScanner> m_scanner;
    // The distinct bytes of the terms are the scanner's literals; the term indices of literal n
    // are m_termIndices[m_firstTermIndex[n]] up to m_termIndices[m_firstTermIndex[n + 1]].
    std::vector<std::uint32_t> m_firstTermIndex;
    std::vector<qsizetype> m_termIndices;
    // Scan buffers: the text's bytes, and the scan in which each literal was last offered.
    mutable std::vector<char> m_textBytes;
    mutable std::vector<std::uint32_t> m_offeredInScan;
    mutable std::uint32_t m_scan = 0;
};
