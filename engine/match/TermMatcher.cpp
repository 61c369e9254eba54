/*
 * Builds the substring matcher and runs it. Each term is converted by matchBytes, and equal byte
 * strings are merged into one automaton literal. A counting-sort table maps each literal back to
 * the term indices that share it. scan() hands each literal occurrence out to those terms in index
 * order and skips any term the caller answered Enough for during the current scan.
 */
#include "engine/match/TermMatcher.h"

#include "engine/match/AhoCorasickScanner.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

TermMatcher::TermMatcher(const QStringList &terms, LetterCase letterCase)
    : m_letterCase(letterCase)
{
    std::unordered_map<std::string, std::uint32_t> literalNumbers;
    std::vector<std::string> literals;
    // UINT32_MAX marks a term whose bytes are empty: it gets no literal and is never offered.
    std::vector<std::uint32_t> literalOfTerm(std::size_t(terms.size()), UINT32_MAX);
    for (qsizetype i = 0; i < terms.size(); ++i) {
        const std::string bytes = matchBytes(terms[i], letterCase);
        if (bytes.empty())
            continue;
        // With letter case ignored, "Foo" and "foo" give the same bytes and so share one literal.
        const auto [entry, added] = literalNumbers.try_emplace(bytes, std::uint32_t(literals.size()));
        if (added) {
            literals.push_back(bytes);
            m_literalBytes.push_back(std::uint32_t(bytes.size()));
        }
        literalOfTerm[std::size_t(i)] = entry->second;
    }
    if (literals.empty())
        return;

    // Counts terms per literal at slot n+1, then takes prefix sums: counts 2 and 1 give 0, 2, 3.
    m_firstTermIndex.assign(literals.size() + 1, 0);
    for (const std::uint32_t literal : literalOfTerm)
        if (literal != UINT32_MAX)
            ++m_firstTermIndex[literal + 1];
    std::partial_sum(m_firstTermIndex.begin(), m_firstTermIndex.end(), m_firstTermIndex.begin());
    m_termIndices.resize(m_firstTermIndex.back());
    // Holds the next free slot of each literal; filling terms in index order keeps each literal's
    // terms ascending.
    std::vector<std::uint32_t> filled(m_firstTermIndex.begin(), m_firstTermIndex.end() - 1);
    for (qsizetype i = 0; i < terms.size(); ++i)
        if (const std::uint32_t literal = literalOfTerm[std::size_t(i)]; literal != UINT32_MAX)
            m_termIndices[filled[literal]++] = i;
    m_enoughInScan.assign(std::size_t(terms.size()), 0);

    m_scanner = std::make_unique<AhoCorasickScanner>(literals);
}

TermMatcher::~TermMatcher() = default;

bool TermMatcher::scan(std::string_view bytes, const Found &found) const
{
    if (!m_scanner)
        return false;
    // A scan number stamps the terms answered Enough, so nothing needs clearing between scans.
    // When the number wraps to 0, all stamps are cleared, because stamps from an earlier cycle
    // would otherwise read as current.
    if (++m_scan == 0) {
        std::fill(m_enoughInScan.begin(), m_enoughInScan.end(), 0);
        m_scan = 1;
    }
    return m_scanner->scan(bytes, [&](std::uint32_t literal, std::size_t end) {
        // The scanner reports only where an occurrence ends; its start is the end minus the
        // literal's length.
        const std::size_t start = end - m_literalBytes[literal];
        for (std::uint32_t k = m_firstTermIndex[literal]; k < m_firstTermIndex[literal + 1]; ++k) {
            const qsizetype term = m_termIndices[k];
            if (m_enoughInScan[std::size_t(term)] == m_scan)
                continue;
            switch (found(term, start, end)) {
            case Offer::Next:
                break;
            case Offer::Enough:
                m_enoughInScan[std::size_t(term)] = m_scan;
                break;
            case Offer::Stop:
                // Returning true from the callback makes the scanner end the scan, and scan() then
                // returns true.
                return true;
            }
        }
        return false;
    });
}
