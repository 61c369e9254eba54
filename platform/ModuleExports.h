#pragma once

// How a module that LoadLibraryA can load names its entry points: by ordinal, in a table
// that the module exports under the C name vorpaExportTable and ends with ordinal 0.

using FARPROC = void (*)();

struct ExportEntry {
    unsigned ordinal;
    const char *name;
    FARPROC address;
};

inline constexpr const char *exportTableSymbol = "vorpaExportTable";
