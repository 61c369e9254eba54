#include "engine/match/AhoCorasickScanner.h"

#include <stdexcept>

namespace {

// States this close to the root get a full row whatever their number of children.
constexpr std::uint32_t fullDepth = 3;

} // namespace

AhoCorasickScanner::AhoCorasickScanner(const std::vector<std::string> &literals)
{
    for (const std::string &literal : literals)
        for (const char byte : literal)
            if (m_column[std::uint8_t(byte)] == 0)
                m_column[std::uint8_t(byte)] = m_columns++;

    // The trie, with a full row per state while it is built: state 0 is the root; a 0
    // transition below the root means "no child yet".
    std::vector<std::uint32_t> child(m_columns, 0);
    std::vector<std::uint32_t> depth(1, 0);
    std::vector<std::uint32_t> children(1, 0);
    std::vector<std::int16_t> firstByte(1, -1);
    m_literalEnding.assign(1, -1);
    for (std::uint32_t id = 0; id < literals.size(); ++id) {
        std::uint32_t state = 0;
        for (const char byte : literals[id]) {
            const std::size_t edge = std::size_t(state) * m_columns + m_column[std::uint8_t(byte)];
            if (child[edge] == 0) {
                child[edge] = std::uint32_t(m_literalEnding.size());
                if (++children[state] == 1)
                    firstByte[state] = std::int16_t(std::uint8_t(byte));
                m_literalEnding.push_back(-1);
                depth.push_back(depth[state] + 1);
                children.push_back(0);
                firstByte.push_back(-1);
                child.resize(child.size() + m_columns, 0);
            }
            state = child[edge];
        }
        m_literalEnding[state] = std::int32_t(id);
    }
    const std::size_t states = m_literalEnding.size();

    // Breadth first: each state's failure state is done before its children's, so a missing
    // child becomes the failure state's transition, and the failure chain's outputs are known.
    std::vector<std::uint32_t> failure(states, 0);
    m_outputLink.assign(states, 0);
    std::vector<std::uint32_t> queue;
    queue.reserve(states);
    for (std::uint32_t column = 0; column < m_columns; ++column)
        if (child[column] != 0)
            queue.push_back(child[column]);
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::uint32_t state = queue[head];
        for (std::uint32_t column = 0; column < m_columns; ++column) {
            std::uint32_t &next = child[std::size_t(state) * m_columns + column];
            const std::uint32_t fallback = child[std::size_t(failure[state]) * m_columns + column];
            if (next == 0) {
                next = fallback;
                continue;
            }
            failure[next] = fallback;
            m_outputLink[next] = m_literalEnding[fallback] >= 0 ? fallback : m_outputLink[fallback];
            queue.push_back(next);
        }
    }

    // Handles: full rows for the states near the root and where literals branch, tail entries
    // for the rest.
    std::vector<Handle> handle(states, 0);
    for (std::uint32_t state = 0; state < states; ++state) {
        const bool reports = m_literalEnding[state] >= 0 || m_outputLink[state] != 0;
        if (depth[state] <= fullDepth || children[state] > 1) {
            const std::size_t offset = m_rowState.size() * m_columns;
            if (offset > UINT32_MAX >> 2)
                throw std::length_error("the terms are too many or too long for one automaton");
            handle[state] = Handle(offset) << 2 | Handle(reports);
            m_rowState.push_back(state);
        } else {
            if (m_tailState.size() > UINT32_MAX >> 2)
                throw std::length_error("the terms are too many or too long for one automaton");
            handle[state] = Handle(m_tailState.size()) << 2 | tailBit | Handle(reports);
            m_tailState.push_back(state);
        }
    }
    m_rows.resize(m_rowState.size() * m_columns);
    for (std::size_t row = 0; row < m_rowState.size(); ++row)
        for (std::uint32_t column = 0; column < m_columns; ++column)
            m_rows[row * m_columns + column] = handle[child[std::size_t(m_rowState[row]) * m_columns + column]];
    for (const std::uint32_t state : m_tailState) {
        m_tailByte.push_back(firstByte[state]);
        m_tailNext.push_back(
            firstByte[state] < 0
                ? 0
                : handle[child[std::size_t(state) * m_columns + m_column[std::uint8_t(firstByte[state])]]]);
        m_tailFailure.push_back(handle[failure[state]]);
    }
}

std::uint32_t AhoCorasickScanner::stateOf(Handle handle) const
{
    return (handle & tailBit) != 0 ? m_tailState[handle >> 2] : m_rowState[(handle >> 2) / m_columns];
}

bool AhoCorasickScanner::scan(std::string_view text, const Found &found) const
{
    Handle state = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char byte = text[at];
        // A tail state that does not go on with this byte hands it to its failure state, which
        // lies closer to the root; the root has a full row, so this ends.
        while ((state & tailBit) != 0) {
            const std::uint32_t tail = state >> 2;
            if (m_tailByte[tail] == std::uint8_t(byte)) {
                state = m_tailNext[tail];
                goto moved;
            }
            state = m_tailFailure[tail];
        }
        state = m_rows[(state >> 2) + m_column[std::uint8_t(byte)]];
    moved:
        if ((state & reportsBit) == 0)
            continue;
        for (std::uint32_t reached = stateOf(state); reached != 0; reached = m_outputLink[reached])
            if (m_literalEnding[reached] >= 0 && found(std::uint32_t(m_literalEnding[reached]), at + 1))
                return true;
    }
    return false;
}
