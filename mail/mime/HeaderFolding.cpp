#include "mail/mime/HeaderFolding.h"

#include "mail/mime/HeaderWords.h"

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

bool hasUnfoldableWord(std::string_view text)
{
    std::size_t run = 0;
    for (const char c : text) {
        run = isBlank(c) ? 0 : run + 1;
        if (run > longestFoldableWord)
            return true;
    }
    return false;
}

std::vector<std::string> foldHeaderLine(std::string_view line)
{
    const bool encoded = line.find(encodedWordStart(latin1Charset)) != std::string_view::npos
                         || line.find(encodedWordStart(utf8Charset)) != std::string_view::npos;
    const std::size_t width = encoded ? maxEncodedLineLength : maxLineLength;
    // A line may break before a blank that has text before it on its line and text after it.
    const std::size_t lastText = line.find_last_not_of(" \t");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (line.size() - start > width && lastText != std::string_view::npos) {
        std::size_t cut = std::string_view::npos;
        for (std::size_t at = line.find_first_not_of(" \t", start) + 1; at < lastText; ++at) {
            if (!isBlank(line[at]))
                continue;
            // The last break that fits; without one, the first that does not.
            if (at - start > width && cut != std::string_view::npos)
                break;
            cut = at;
            if (at - start > width)
                break;
        }
        if (cut == std::string_view::npos)
            break;
        lines.emplace_back(line.substr(start, cut - start));
        start = cut;
    }
    lines.emplace_back(line.substr(start));
    return lines;
}
