// The host name lookup of a test build of the sockets library: it never finds an answer and
// gives up only when the answer is no longer wanted.

#include "platform/wsock32/HostLookup.h"

#include "platform/WinSock.h"

#include <condition_variable>
#include <mutex>

int lookUpHostByName(const std::string &, HostRecord &, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    stopped.wait(lock, stop, [] { return false; });
    return winsock::WSATRY_AGAIN;
}
