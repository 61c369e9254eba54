/*
 * Looks up hosts by address, and protocols and services, through glibc's reentrant *_r calls, and
 * copies each C entry into a HostRecord, ProtocolRecord or ServiceRecord. Each lookup starts with
 * a buffer of lookupScratchBytes and passes a lambda to lookUp, which repeats the call with a
 * doubled buffer while it reports ERANGE. A host lookup maps h_errno to a Windows Sockets number.
 * A protocol or service lookup reports WSANO_DATA for any failure. The entry's strings point into
 * the scratch buffer, so each record is copied out before that buffer goes out of scope;
 * hostRecordOf is also used this way by HostLookup.cpp.
 */
#include "platform/wsock32/NetworkDatabase.h"

#include "platform/WinSock.h"
#include "platform/wsock32/ErrorNumbers.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

std::vector<std::string> listOf(char **items)
{
    std::vector<std::string> list;
    // A null list and an empty list both give an empty vector; the loop stops at the null pointer
    // that ends the list.
    for (; items && *items; ++items)
        list.emplace_back(*items);
    return list;
}

// Calls a reentrant glibc lookup with a scratch buffer that grows until the entry fits.
// Returns the entry or nullptr; status is the lookup's own result.
template <typename Entry, typename Lookup>
bool lookUp(Entry &entry, std::vector<char> &scratch, Lookup lookup)
{
    for (;;) {
        Entry *result = nullptr;
        const int status = lookup(&entry, scratch.data(), scratch.size(), &result);
        // Any result other than ERANGE is final. Found or not is judged by the result pointer, not
        // by the status.
        if (status != ERANGE)
            return result != nullptr;
        // The buffer grows 1024, 2048, 4096 and so on, and the same entry is filled again on the
        // next pass.
        scratch.resize(scratch.size() * 2);
    }
}

ProtocolRecord protocolRecordOf(const protoent &entry)
{
    return {entry.p_name, listOf(entry.p_aliases), entry.p_proto};
}

ServiceRecord serviceRecordOf(const servent &entry)
{
    // s_port holds the port in network byte order; the cast keeps its 16 bits unchanged.
    return {entry.s_name, listOf(entry.s_aliases), static_cast<std::uint16_t>(entry.s_port), entry.s_proto};
}

} // namespace

HostRecord hostRecordOf(const hostent &entry)
{
    // A null h_name becomes an empty string.
    HostRecord record{entry.h_name ? entry.h_name : "", listOf(entry.h_aliases), {}};
    // Only 4-byte IPv4 addresses are copied; an entry of any other family keeps its name and
    // aliases but gets an empty address list.
    if (entry.h_addrtype == AF_INET && entry.h_length == 4) {
        for (char **address = entry.h_addr_list; address && *address; ++address) {
            Ipv4Address bytes;
            std::memcpy(bytes.data(), *address, 4);
            record.addresses.push_back(bytes);
        }
    }
    return record;
}

int lookUpHostByAddress(const Ipv4Address &address, HostRecord &record)
{
    std::vector<char> scratch(lookupScratchBytes);
    hostent entry{};
    int hostError = 0;
    const bool found = lookUp(entry, scratch, [&](hostent *e, char *buffer, std::size_t size, hostent **result) {
        return gethostbyaddr_r(address.data(), 4, AF_INET, e, buffer, size, result, &hostError);
    });
    // If hostError stayed 0 the call failed for some other reason, and that is reported as
    // WSANO_RECOVERY.
    if (!found)
        return wsaErrorFromHostError(hostError ? hostError : NO_RECOVERY);
    record = hostRecordOf(entry);
    return 0;
}

int lookUpProtocolByName(const std::string &name, ProtocolRecord &record)
{
    std::vector<char> scratch(lookupScratchBytes);
    protoent entry{};
    // Any failure, including "no such protocol", becomes WSANO_DATA.
    if (!lookUp(entry, scratch, [&](protoent *e, char *buffer, std::size_t size, protoent **result) {
            return getprotobyname_r(name.c_str(), e, buffer, size, result);
        }))
        return winsock::WSANO_DATA;
    record = protocolRecordOf(entry);
    return 0;
}

int lookUpProtocolByNumber(int number, ProtocolRecord &record)
{
    std::vector<char> scratch(lookupScratchBytes);
    protoent entry{};
    if (!lookUp(entry, scratch, [&](protoent *e, char *buffer, std::size_t size, protoent **result) {
            return getprotobynumber_r(number, e, buffer, size, result);
        }))
        return winsock::WSANO_DATA;
    record = protocolRecordOf(entry);
    return 0;
}

int lookUpServiceByName(const std::string &name, const char *protocol, ServiceRecord &record)
{
    std::vector<char> scratch(lookupScratchBytes);
    servent entry{};
    if (!lookUp(entry, scratch, [&](servent *e, char *buffer, std::size_t size, servent **result) {
            return getservbyname_r(name.c_str(), protocol, e, buffer, size, result);
        }))
        return winsock::WSANO_DATA;
    record = serviceRecordOf(entry);
    return 0;
}

int lookUpServiceByPort(std::uint16_t portNetworkOrder, const char *protocol, ServiceRecord &record)
{
    std::vector<char> scratch(lookupScratchBytes);
    servent entry{};
    if (!lookUp(entry, scratch, [&](servent *e, char *buffer, std::size_t size, servent **result) {
            // The port goes to getservbyport_r as it was given, already in network byte order.
            return getservbyport_r(portNetworkOrder, protocol, e, buffer, size, result);
        }))
        return winsock::WSANO_DATA;
    record = serviceRecordOf(entry);
    return 0;
}
