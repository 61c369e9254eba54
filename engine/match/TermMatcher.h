#pragma once

#include "engine/match/MatchText.h"

#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class AhoCorasickScanner;

// Finds which of many terms occur in a text as substrings, in one pass over the text however
// many terms there are (an Aho-Corasick automaton). Built once over every term a caller may ask
// about; each term is known by its index in the list, so the caller tags terms by index (general
// terms, each group's terms) and decides per text which indices count.
//
// Terms and texts are compared as matchBytes() writes them: character by character, with letter
// case or without it (Unicode's full case folding), runs of white space as one. An empty term
// never matches. scan() reuses buffers of the matcher: call it from one thread at a time, and
// not from inside its own callback.
class TermMatcher {
public:
    // What the caller of scan() makes of an occurrence it is offered.
    enum class Offer {
        Next, // offer the term again where it occurs next (a whole word may be further on)
        Enough, // offer the term no more in this text
        Stop, // end the scan
    };
    // An occurrence of a term: its bytes are bytes[start, end).
    using Found = std::function<Offer(qsizetype term, std::size_t start, std::size_t end)>;

    // Throws std::length_error when the terms are too many or too long for one automaton (some
    // 4 GiB of table).
    TermMatcher(const QStringList &terms, LetterCase letterCase);
    ~TermMatcher();
    TermMatcher(const TermMatcher &) = delete;
    TermMatcher &operator=(const TermMatcher &) = delete;

    LetterCase letterCase() const { return m_letterCase; }

    // Offers the occurrences of the terms in bytes, a text as matchBytes() writes it with this
    // matcher's letter case, as they end, left to right; of occurrences that end at the same
    // place the longer first, and equal terms by index. Returns true when found() stopped it.
    bool scan(std::string_view bytes, const Found &found) const;

private:
    LetterCase m_letterCase = LetterCase::Sensitive;
    std::unique_ptr<AhoCorasickScanner> m_scanner;
    // The distinct bytes of the terms are the automaton's literals; the term indices of literal n
    // are m_termIndices[m_firstTermIndex[n]] up to m_termIndices[m_firstTermIndex[n + 1]].
    std::vector<std::uint32_t> m_firstTermIndex;
    std::vector<qsizetype> m_termIndices;
    std::vector<std::uint32_t> m_literalBytes;
    // Scan state: by term, the scan in which it was offered for the last time.
    mutable std::vector<std::uint32_t> m_enoughInScan;
    mutable std::uint32_t m_scan = 0;
};
