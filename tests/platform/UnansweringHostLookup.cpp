// The host name lookup of a test build of the sockets library: like a resolver whose name
// servers are dead, it never answers and cannot be stopped.

#include "platform/wsock32/HostLookup.h"

#include <chrono>
#include <thread>

int lookUpHostByName(const std::string &, HostRecord &, std::stop_token)
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
