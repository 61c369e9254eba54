#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Finds which of a fixed set of byte strings (literals, numbered from 0, none empty) occur in a
// text, in one pass over the text: an Aho-Corasick automaton over bytes. The states where a
// scan spends most of its steps, near the root and where literals branch, have a full row of
// transitions: one table step per byte. The others lie on a single literal's tail and keep
// only their one next byte and their failure state, which keeps the table small enough to stay
// in the processor's cache (under 1 MB of rows for 10,000 terms of subject words).
class AhoCorasickScanner {
public:
    // Called with the number of a literal found and the offset in the text just past its
    // occurrence; returns true to end the scan there.
    using Found = std::function<bool(std::uint32_t literal, std::size_t end)>;

    // Throws std::length_error when the literals are too many or too long for the table's
    // offsets (a table of some 4 GiB).
    explicit AhoCorasickScanner(const std::vector<std::string> &literals);

    // Reports the literals that occur in text as their occurrences end, left to right (of
    // those that end at the same byte the longest first), a literal as often as it occurs.
    // Returns true when found() ended the scan.
    bool scan(std::string_view text, const Found &found) const;

private:
    // A state's handle: bit 0 is set when some literal ends in that state, bit 1 when the
    // state is a tail state; the rest is the offset of its row (full states) or its number
    // among the tail states.
    using Handle = std::uint32_t;
    static constexpr Handle reportsBit = 1;
    static constexpr Handle tailBit = 2;

    // Byte to column of a full row; bytes that occur in no literal share column 0.
    std::array<std::uint32_t, 256> m_column{};
    std::uint32_t m_columns = 1;
    // Full states: m_rows[offset + column] is the handle of the next state.
    std::vector<Handle> m_rows;
    // Tail states: the byte that leads on (-1 for none), the state it leads to, and the state
    // to try the byte in otherwise.
    std::vector<std::int16_t> m_tailByte;
    std::vector<Handle> m_tailNext;
    std::vector<Handle> m_tailFailure;
    // Reporting, by state number: the handle's state, the literal ending there (or -1), and the
    // nearest state on the failure chain where a literal ends (0 for none).
    std::vector<std::uint32_t> m_rowState;
    std::vector<std::uint32_t> m_tailState;
    std::vector<std::int32_t> m_literalEnding;
    std::vector<std::uint32_t> m_outputLink;

    std::uint32_t stateOf(Handle handle) const;
};
