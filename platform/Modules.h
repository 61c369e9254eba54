#pragma once

#include "platform/ModuleExports.h"
#include "platform/WinTypes.h"

#include <string>

// Loading modules at run time. A module is a shared library that carries an export table
// (ModuleExports.h). A name without a "/" is a module name in Windows form: case is ignored,
// ".DLL" stands for ".so" and a name without an extension gets ".so", so "WSOCK32.DLL" is
// the file wsock32.so, looked for beside the program and then beside the platform library
// (the folder the build and an installation give the modules that come with the programs). A name with a "/" is a path to the file itself.

using HMODULE = std::uintptr_t;

// The process error mode: with this bit set, a module that cannot be loaded is not reported
// on the standard error stream.
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// The file LoadLibraryA loads for a module name: the name itself when it holds a "/"; otherwise
// the module's file in the first of the folders above that holds it, or its bare file name
// when none does (the system's loader then looks for it on its library path).
std::string moduleFilePath(const char *fileName);
// Sets the process error mode and returns the one before.
UINT SetErrorMode(UINT mode);
// The module's handle, or a value below 32 when it cannot be loaded. Loading a module that
// is loaded already gives the same handle and counts one more use.
HMODULE LoadLibraryA(const char *fileName);
// The entry point with that ordinal, or nullptr when the module does not export it.
FARPROC GetProcAddress(HMODULE module, unsigned ordinal);
// Counts one use less; the module is unloaded after its last use.
BOOL FreeLibrary(HMODULE module);
