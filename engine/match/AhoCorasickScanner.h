#pragma once

#include "engine/match/LiteralScanner.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// An Aho-Corasick automaton over bytes, with a full transition table: one table step per byte.
// Bytes that occur in no literal share one column, so the table is as wide as the literals'
// alphabet, not 256.
class AhoCorasickScanner final : public LiteralScanner {
public:
    explicit AhoCorasickScanner(const std::vector<std::string> &literals);

    bool scan(std::string_view text, const Found &found) const override;

private:
    // Byte to column
    std::array<std::uint32_t, 256> m_column{};
    std::uint32_t m_columns = 1;
    // Transitions: m_next[row + column] is the next state's row (state × m_columns) shifted left
    // by one, with the low bit set when some literal ends in that state.
    std::vector<std::uint32_t> m_next;
    // Per state: the literal that ends there (or -1), and the nearest state on its failure chain
    // where a literal ends (0 for none).
    std::vector<std::int32_t> m_literalEnding;
    std::vector<std::uint32_t> m_outputLink;
};
