#pragma once

#include "platform/Modules.h"
#include "platform/WinSock.h"

#include <array>

// The process-wide table of the sockets library's 46 entry points, shared by every
// TMirtSocket and filled by whichever bound its library last.
class WinsockEntryPoints {
public:
    static constexpr std::size_t count = 46;

    // Binds ordinals 1 to 23, 51 to 57 and 101 to 116, in that order; false at the first
    // that the library does not export, and then the table is left as it was.
    static bool bind(HMODULE library);
    // Whether the table holds the entry points of that library.
    static bool boundTo(HMODULE library) { return s_library == library; }
    // A library is being released: the table may no longer follow its entry points.
    static void released(HMODULE library);

    // The entry point with that ordinal, as a function of type Function.
    template <typename Function>
    static Function get(unsigned ordinal)
    {
        return reinterpret_cast<Function>(s_table.at(slot(ordinal)));
    }

private:
    static std::size_t slot(unsigned ordinal);

    static std::array<FARPROC, count> s_table;
    static HMODULE s_library;
};
