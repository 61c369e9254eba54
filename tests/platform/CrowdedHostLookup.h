#pragma once

#include "platform/wsock32/DatabaseRecords.h"

#include <cstdint>
#include <string>

// What the crowded test build of the sockets library finds for a name: 127.0.0.1 first, then
// more loopback addresses in order, and aliases "alias-N.example". "aliases.example" has 4
// addresses and 400 aliases; any other name 1,000 addresses and 50 aliases.
inline HostRecord crowdedHost(const std::string &name)
{
    const bool aliasesOnly = name == "aliases.example";
    HostRecord record;
    record.name = name;
    for (std::uint32_t i = 0; i < (aliasesOnly ? 4u : 1000u); ++i) {
        const std::uint32_t address = 0x7f000001 + i; // 127.0.0.1, 127.0.0.2, ...
        record.addresses.push_back({char(address >> 24), char(address >> 16), char(address >> 8), char(address)});
    }
    for (int i = 0; i < (aliasesOnly ? 400 : 50); ++i)
        record.aliases.push_back("alias-" + std::to_string(i) + ".example");
    return record;
}
