#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// Finds which of a fixed set of byte strings (literals, numbered from 0, none empty) occur in a
// text, in one pass over the text.
class LiteralScanner {
public:
    // Called with the number of a literal found; returns true to end the scan there.
    using Found = std::function<bool(std::uint32_t literal)>;

    virtual ~LiteralScanner() = default;

    // Reports the literals that occur in text, in no promised order, a literal possibly more
    // than once. Returns true when found() ended the scan. Uses buffers of the scanner: one
    // scan at a time.
    virtual bool scan(std::string_view text, const Found &found) const = 0;
};
