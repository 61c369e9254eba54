#pragma once

#include "platform/Modules.h"
#include "platform/WinSock.h"

#include <string>

// A sockets library module loaded for a test, with its entry points by ordinal. Started with
// WSAStartup on request; cleaned up and released at the end.
class WinsockApi {
public:
    explicit WinsockApi(const std::string &module = "WSOCK32.DLL");
    ~WinsockApi();
    WinsockApi(const WinsockApi &) = delete;
    WinsockApi &operator=(const WinsockApi &) = delete;

    bool loaded() const { return m_module >= 32; }
    // WSAStartup for version 1.1; true on success.
    bool start();

    template <typename Function>
    Function get(unsigned ordinal) const
    {
        return reinterpret_cast<Function>(GetProcAddress(m_module, ordinal));
    }

private:
    HMODULE m_module = 0;
    int m_starts = 0;
};

// The entry point name of the library that api holds.
#define WS(api, name) (api).get<winsock::fn::name>(winsock::ordinal::name)
