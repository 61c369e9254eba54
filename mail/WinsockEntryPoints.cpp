#include "mail/WinsockEntryPoints.h"

std::array<FARPROC, WinsockEntryPoints::count> WinsockEntryPoints::s_table{};
HMODULE WinsockEntryPoints::s_library = 0;

namespace {

// The ordinals in binding order: three runs.
struct OrdinalRun {
    unsigned first;
    unsigned last;
};
constexpr OrdinalRun ordinalRuns[] = {{1, 23}, {51, 57}, {101, 116}};

} // namespace

std::size_t WinsockEntryPoints::slot(unsigned ordinal)
{
    std::size_t before = 0;
    for (const OrdinalRun &run : ordinalRuns) {
        if (ordinal >= run.first && ordinal <= run.last)
            return before + (ordinal - run.first);
        before += run.last - run.first + 1;
    }
    return count; // out of range: not an entry point of the table
}

bool WinsockEntryPoints::bind(HMODULE library)
{
    // The table changes only when every entry point is there, so that a library that lacks
    // one (and is released again) leaves nothing of itself in a table other instances use.
    std::array<FARPROC, count> bound{};
    for (const OrdinalRun &run : ordinalRuns) {
        for (unsigned ordinal = run.first; ordinal <= run.last; ++ordinal) {
            bound[slot(ordinal)] = GetProcAddress(library, ordinal);
            if (!bound[slot(ordinal)])
                return false;
        }
    }
    s_table = bound;
    s_library = library;
    return true;
}

void WinsockEntryPoints::released(HMODULE library)
{
    if (s_library == library) {
        s_table = {};
        s_library = 0;
    }
}
