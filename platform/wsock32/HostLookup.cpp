/*
 * Resolves a host name with gethostbyname_r, doubling the scratch buffer while the call reports
 * ERANGE, then copies the entry into record or returns the mapped host error.
 */
#include "platform/wsock32/HostLookup.h"

#include "platform/wsock32/ErrorNumbers.h"
#include "platform/wsock32/NetworkDatabase.h"

#include <netdb.h>

#include <vector>

int lookUpHostByName(const std::string &name, HostRecord &record, std::stop_token)
{
    std::vector<char> scratch(lookupScratchBytes);
    for (;;) {
        hostent entry{};
        hostent *result = nullptr;
        int hostError = 0;
        const int status = gethostbyname_r(name.c_str(), &entry, scratch.data(), scratch.size(), &result, &hostError);
        if (status == ERANGE) {
            scratch.resize(scratch.size() * 2);
            continue;
        }
        if (!result)
            return wsaErrorFromHostError(status == 0 ? hostError : NO_RECOVERY);
        record = hostRecordOf(*result);
        return 0;
    }
}
