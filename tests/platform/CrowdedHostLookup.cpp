// The host name lookup of a test build of the sockets library: every name has a crowd of
// addresses and aliases, more than a MAXGETHOSTSTRUCT buffer holds, as a name with many
// records or a hosts file with many lines may give. The name "aliases.example" has a few
// addresses and many aliases.

#include "platform/wsock32/HostLookup.h"

#include "tests/platform/CrowdedHostLookup.h"

int lookUpHostByName(const std::string &name, HostRecord &record, std::stop_token)
{
    record = crowdedHost(name);
    return 0;
}
