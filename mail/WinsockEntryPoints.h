#pragma once

#include "Modules.h"
#include "WinSock.h"

#include <array>

// The process-wide table of the sockets library's 46 entry points, shared by every
// TMirtSocket and filled by whichever loaded the library last.
class WinsockEntryPoints {
public:
    static constexpr std::size_t count = 46;

    // Binds ordinals 1 to 23, 51 to 57 and 101 to 116, in that order; false at the first
    // that the library does not export.
    static bool bind(HMODULE library);

    // The entry point with that ordinal, as a function of type Function.
    template <typename Function>
    static Function get(unsigned ordinal)
    {
        return reinterpret_cast<Function>(s_table.at(slot(ordinal)));
    }

private:
    static std::size_t slot(unsigned ordinal);

    static std::array<FARPROC, count> s_table;
};
