#pragma once

#include <cstdint>

// The scalar types of the Windows interfaces that this platform layer stands in for.
using BOOL = int;
constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A window handle; 0 is no window. Handles are never reused within a process.
using HWND = std::uintptr_t;

// Window messages that the system itself sends.
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_TIMER = 0x0113;
// The first message number free for a window's own use.
constexpr UINT WM_USER = 0x0400;

constexpr WORD loWord(std::uintptr_t value)
{
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD hiWord(std::uintptr_t value)
{
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
