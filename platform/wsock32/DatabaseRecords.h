#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Entries of the network databases (hosts, protocols, services) as the lookups find them,
// before they are laid out as Windows Sockets structures.

using Ipv4Address = std::array<char, 4>; // network byte order

struct HostRecord {
    std::string name;
    std::vector<std::string> aliases;
    std::vector<Ipv4Address> addresses;
};

struct ProtocolRecord {
    std::string name;
    std::vector<std::string> aliases;
    int number = 0;
};

struct ServiceRecord {
    std::string name;
    std::vector<std::string> aliases;
    std::uint16_t portNetworkOrder = 0;
    std::string protocol;
};
