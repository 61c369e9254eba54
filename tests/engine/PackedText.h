#pragma once

// An article's or a mail's text as PackedLines from lines separated by "\n", and back, for the
// tests that compose mails without a server.

#include "mail/PackedLines.h"

#include <string>
#include <string_view>
#include <vector>

inline PackedLines packedText(std::string_view text)
{
    PackedLines lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.append(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

inline std::vector<std::string> linesOf(const PackedLines &text)
{
    std::vector<std::string> lines;
    text.forEach([&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}
