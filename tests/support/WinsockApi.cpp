/*
 * Loads a sockets module with LoadLibraryA and counts each successful start, so the destructor
 * calls WSACleanup once per start before FreeLibrary.
 */
#include "tests/support/WinsockApi.h"

WinsockApi::WinsockApi(const std::string &module)
    : m_module(LoadLibraryA(module.c_str()))
{
}

WinsockApi::~WinsockApi()
{
    for (; m_starts > 0; --m_starts)
        WS(*this, WSACleanup)();
    if (loaded())
        FreeLibrary(m_module);
}

bool WinsockApi::start()
{
    winsock::WSADATA data{};
    if (!loaded() || WS(*this, WSAStartup)(0x0101, &data) != 0)
        return false;
    ++m_starts;
    return true;
}
