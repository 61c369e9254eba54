// The host name lookup of a test build of the sockets library: no name is known.

#include "HostLookup.h"

#include "WinSock.h"

int lookUpHostByName(const std::string &, HostRecord &, std::stop_token)
{
    return winsock::WSAHOST_NOT_FOUND;
}
