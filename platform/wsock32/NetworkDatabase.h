#pragma once

#include "platform/wsock32/DatabaseRecords.h"

#include <cstddef>
#include <string>

struct hostent; // POSIX

// Lookups in the system's network databases, each returning 0 or a Windows Sockets error
// number. Host names are looked up by HostLookup.h.

// The scratch buffer a reentrant lookup starts with; it doubles until the entry fits.
inline constexpr std::size_t lookupScratchBytes = 1024;

HostRecord hostRecordOf(const hostent &entry);
int lookUpHostByAddress(const Ipv4Address &address, HostRecord &record);
int lookUpProtocolByName(const std::string &name, ProtocolRecord &record);
int lookUpProtocolByNumber(int number, ProtocolRecord &record);
// protocol may be null: any protocol.
int lookUpServiceByName(const std::string &name, const char *protocol, ServiceRecord &record);
int lookUpServiceByPort(std::uint16_t portNetworkOrder, const char *protocol, ServiceRecord &record);
