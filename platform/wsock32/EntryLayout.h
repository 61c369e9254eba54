#pragma once

#include "platform/wsock32/DatabaseRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Database entries laid out as Windows Sockets hands them over: the structure at the start of
// the buffer, then its pointer lists and strings, every pointer pointing into the buffer at
// the address it will have (base). The bytes are copied there as they are.
std::vector<char> layOutHostEntry(const HostRecord &record, std::uintptr_t base);
std::vector<char> layOutProtocolEntry(const ProtocolRecord &record, std::uintptr_t base);
std::vector<char> layOutServiceEntry(const ServiceRecord &record, std::uintptr_t base);
