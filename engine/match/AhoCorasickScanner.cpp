#include "engine/match/AhoCorasickScanner.h"

#include <stdexcept>

AhoCorasickScanner::AhoCorasickScanner(const std::vector<std::string> &literals)
{
    for (const std::string &literal : literals)
        for (const char byte : literal)
            if (m_column[std::uint8_t(byte)] == 0)
                m_column[std::uint8_t(byte)] = m_columns++;

    // The trie: state 0 is the root; a 0 transition below the root means "no child yet".
    std::vector<std::uint32_t> child(m_columns, 0);
    m_literalEnding.assign(1, -1);
    for (std::uint32_t id = 0; id < literals.size(); ++id) {
        std::uint32_t state = 0;
        for (const char byte : literals[id]) {
            const std::size_t edge = std::size_t(state) * m_columns + m_column[std::uint8_t(byte)];
            if (child[edge] == 0) {
                child[edge] = std::uint32_t(m_literalEnding.size());
                m_literalEnding.push_back(-1);
                child.resize(child.size() + m_columns, 0);
            }
            state = child[edge];
        }
        m_literalEnding[state] = std::int32_t(id);
    }
    const std::size_t states = m_literalEnding.size();
    if (states * m_columns * 2 > UINT32_MAX)
        throw std::length_error("the terms are too many or too long for one automaton");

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

    m_next.resize(child.size());
    for (std::size_t i = 0; i < child.size(); ++i) {
        const std::uint32_t target = child[i];
        const bool reports = m_literalEnding[target] >= 0 || m_outputLink[target] != 0;
        m_next[i] = (target * m_columns) << 1 | std::uint32_t(reports);
    }
}

bool AhoCorasickScanner::scan(std::string_view text, const Found &found) const
{
    std::uint32_t row = 0;
    for (const char byte : text) {
        const std::uint32_t step = m_next[row + m_column[std::uint8_t(byte)]];
        row = step >> 1;
        if ((step & 1) == 0)
            continue;
        for (std::uint32_t state = row / m_columns; state != 0; state = m_outputLink[state])
            if (m_literalEnding[state] >= 0 && found(std::uint32_t(m_literalEnding[state])))
                return true;
    }
    return false;
}
