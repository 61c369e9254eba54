/*
 * Implements LiteralScanner over the hs library. compile() builds a block-mode literal database
 * whose ids are the literal numbers, together with one scratch space; it returns null when the
 * platform is unsupported or building either fails. scan() feeds the text in windows and forwards
 * each match id to found through onMatch; a true answer halts hs_scan, which reports it as
 * terminated.
 */
#include "engine/match/VectorscanScanner.h"

#include <hs.h>

#include <algorithm>
#include <climits>

namespace {

struct ScanContext {
    const LiteralScanner::Found &found;
};

// A non-zero return makes hs_scan stop and return HS_SCAN_TERMINATED.
int onMatch(unsigned int id, unsigned long long, unsigned long long, unsigned int, void *context)
{
    return static_cast<ScanContext *>(context)->found(id) ? 1 : 0;
}

} // namespace

std::unique_ptr<VectorscanScanner> VectorscanScanner::compile(const std::vector<std::string> &literals)
{
    if (hs_valid_platform() != HS_SUCCESS)
        return nullptr;
    std::vector<const char *> bytes;
    std::vector<std::size_t> lengths;
    std::vector<unsigned> ids;
    for (const std::string &literal : literals) {
        bytes.push_back(literal.data());
        lengths.push_back(literal.size());
        // Id n is literal n, the number found() receives.
        ids.push_back(unsigned(ids.size()));
    }
    // One report per literal and scan is all a caller needs, and lets the scan skip the rest.
    const std::vector<unsigned> flags(literals.size(), HS_FLAG_SINGLEMATCH);
    hs_database_t *database = nullptr;
    hs_compile_error_t *compileError = nullptr;
    if (hs_compile_lit_multi(bytes.data(), flags.data(), ids.data(), lengths.data(), unsigned(literals.size()),
                             HS_MODE_BLOCK, nullptr, &database, &compileError)
        != HS_SUCCESS) {
        hs_free_compile_error(compileError);
        return nullptr;
    }
    hs_scratch_t *scratch = nullptr;
    if (hs_alloc_scratch(database, &scratch) != HS_SUCCESS) {
        hs_free_database(database);
        return nullptr;
    }
    // The longest literal's length sets how far consecutive windows must overlap.
    return std::unique_ptr<VectorscanScanner>(
        new VectorscanScanner(database, scratch, *std::max_element(lengths.begin(), lengths.end())));
}

VectorscanScanner::VectorscanScanner(hs_database *database, hs_scratch *scratch, std::size_t longestLiteral)
    : m_database(database)
    , m_scratch(scratch)
    , m_longestLiteral(longestLiteral)
{
}

VectorscanScanner::~VectorscanScanner()
{
    // The scratch space was allocated for this database and is released first.
    hs_free_scratch(m_scratch);
    hs_free_database(m_database);
}

bool VectorscanScanner::scan(std::string_view text, const Found &found) const
{
    ScanContext context{found};
    // hs_scan takes at most 4 GiB - 1 bytes; a longer text goes in windows that overlap by
    // the longest literal less one byte, so that no occurrence falls between two windows.
    constexpr std::size_t window = UINT_MAX;
    // With a longest literal of 5 bytes, windows start at 0, UINT_MAX - 4, and so on, overlapping
    // by 4 bytes. An occurrence inside an overlap can be reported by both windows, which Found
    // allows.
    for (std::size_t start = 0;; start += window - (m_longestLiteral - 1)) {
        const std::string_view part = text.substr(start, window);
        if (hs_scan(m_database, part.data(), unsigned(part.size()), 0, m_scratch, onMatch, &context)
            == HS_SCAN_TERMINATED)
            return true;
        // The window that reaches the end of the text is the last; an empty text is scanned once.
        if (start + part.size() >= text.size())
            return false;
    }
}
