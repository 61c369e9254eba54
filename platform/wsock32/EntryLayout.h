#pragma once

#include "platform/wsock32/DatabaseRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Database entries laid out as Windows Sockets hands them over: the structure at the start of
// the buffer, then its pointer lists and strings, every pointer pointing into the buffer at
// the address it will have (base). The bytes are copied there as they are.
//
// An entry longer than the caller's buffer (capacity) is cut to fit: aliases are left out from
// the last, then addresses from the last, so that a buffer of MAXGETHOSTSTRUCT bytes gets the
// name and the first addresses of a host that has hundreds. The name and the first address
// always stay: when even they do not fit, the entry is longer than capacity, and its length
// is what the caller's buffer needs.
std::vector<char> layOutHostEntry(HostRecord record, std::uintptr_t base, std::size_t capacity);
std::vector<char> layOutProtocolEntry(ProtocolRecord record, std::uintptr_t base, std::size_t capacity);
std::vector<char> layOutServiceEntry(ServiceRecord record, std::uintptr_t base, std::size_t capacity);
