// The host name lookup of a test build of the sockets library: no name is known.

#include "platform/wsock32/HostLookup.h"

#include "platform/WinSock.h"

int lookUpHostByName(const std::string &, HostRecord &, std::stop_token)
{
    return winsock::WSAHOST_NOT_FOUND;
}
