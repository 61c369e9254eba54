#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Lines of text kept in pieces of about a mebibyte, each line followed by LF: a text of
// millions of short lines costs its bytes, not a string each, and growing it never copies
// what it holds. A line holds no LF.
class PackedLines {
public:
    void append(std::string_view line);
    // The other's lines after these; its pieces are moved, not copied.
    void append(PackedLines &&other);

    bool empty() const { return m_lineCount == 0; }
    std::size_t lineCount() const { return m_lineCount; }
    // The text's bytes with a CR LF after each line.
    std::uint64_t crlfBytes() const { return m_bytes + m_lineCount; }

    // Calls onLine(std::string_view) with each line in order while it returns true; false
    // when it stopped early.
    template <typename OnLine>
    bool forEach(OnLine &&onLine) const
    {
        for (const std::string &piece : m_pieces) {
            std::string_view rest = piece;
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                if (!onLine(rest.substr(0, end)))
                    return false;
                rest.remove_prefix(end + 1);
            }
        }
        return true;
    }

private:
    std::vector<std::string> m_pieces;
    std::size_t m_lineCount = 0;
    std::uint64_t m_bytes = 0; // with the LF of each line
};
