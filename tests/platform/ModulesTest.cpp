/*
 * Tests of the module loader. LoadLibraryA finds the sockets library by its Windows name in any
 * case, with or without extension, and returns a handle below 32 on failure. Loads of one module
 * are counted, so the module stays until the last FreeLibrary. GetProcAddress looks exports up by
 * ordinal, and SetErrorMode hands back the mode it replaces.
 */
#include "platform/Modules.h"
#include "platform/WinSock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Modules, TheSocketsLibraryIsFoundByItsWindowsName)
{
    for (const char *name : {"WSOCK32.DLL", "wsock32.dll", "WSOCK32"}) {
        const HMODULE module = LoadLibraryA(name);
        // Handle values below 32 are failure codes, so success is checked as 32 or more.
        ASSERT_GE(module, 32u) << name;
        EXPECT_NE(GetProcAddress(module, winsock::ordinal::WSAStartup), nullptr) << name;
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(Modules, EveryOrdinalOfWindowsSockets11IsExportedAndNoOther)
{
    const HMODULE module = LoadLibraryA("WSOCK32.DLL");
    ASSERT_GE(module, 32u);
    int exported = 0;
    for (unsigned ordinal = 0; ordinal < 200; ++ordinal) {
        // The expected ordinals are 1 to 23, 51 to 57 and 101 to 116, which is 23 + 7 + 16 = 46.
        // Ordinal 0, and every ordinal in the gaps or above 116, must be missing.
        const bool expected = (ordinal >= 1 && ordinal <= 23) || (ordinal >= 51 && ordinal <= 57)
                              || (ordinal >= 101 && ordinal <= 116);
        EXPECT_EQ(GetProcAddress(module, ordinal) != nullptr, expected) << "ordinal " << ordinal;
        exported += expected;
    }
    EXPECT_EQ(exported, 46);
    FreeLibrary(module);
}

TEST(Modules, AMissingModuleGivesAHandleBelow32)
{
    EXPECT_LT(LoadLibraryA("NOSUCHLIB.DLL"), 32u);
    EXPECT_LT(LoadLibraryA("/nonexistent/wsock32.so"), 32u);
    EXPECT_LT(LoadLibraryA(""), 32u);
    EXPECT_EQ(GetProcAddress(0, 1), nullptr);
    // 12345 was never returned by LoadLibraryA, so lookups and frees through it fail.
    EXPECT_EQ(GetProcAddress(12345, 1), nullptr) << "a handle that is no module is refused";
    EXPECT_FALSE(FreeLibrary(12345));
}

TEST(Modules, AModuleStaysLoadedUntilItsLastUseEnds)
{
    const HMODULE first = LoadLibraryA("WSOCK32.DLL");
    const HMODULE second = LoadLibraryA("wsock32.dll");
    ASSERT_GE(first, 32u);
    // A second load under another spelling returns the same handle and adds a use. That is why the
    // first FreeLibrary leaves the exports reachable.
    EXPECT_EQ(second, first);
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_NE(GetProcAddress(second, 1), nullptr);
    EXPECT_TRUE(FreeLibrary(second));
    // After the last free the handle names no module, so a lookup through it fails.
    EXPECT_EQ(GetProcAddress(second, 1), nullptr);
}

TEST(Modules, AModuleLacksTheOrdinalsItDoesNotExport)
{
    // INCOMPLETE_MODULE has a table ending at ordinal 23, so ordinal 51 must be missing even
    // though the load succeeds.
    const HMODULE module = LoadLibraryA(INCOMPLETE_MODULE);
    ASSERT_GE(module, 32u);
    EXPECT_NE(GetProcAddress(module, 23), nullptr);
    EXPECT_EQ(GetProcAddress(module, 51), nullptr);
    FreeLibrary(module);
}

TEST(Modules, SetErrorModeReturnsTheModeBefore)
{
    const UINT original = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    EXPECT_EQ(SetErrorMode(0), SEM_NOOPENFILEERRORBOX);
    // Restoring the original mode returns the 0 set just before it.
    EXPECT_EQ(SetErrorMode(original), 0u);
}

} // namespace
