#pragma once

#include "platform/wsock32/DatabaseRecords.h"

#include <stop_token>
#include <string>

// Looks a host name up in the system's host database, IPv4 addresses only. Returns 0 or a
// Windows Sockets error number. It may block for as long as the resolver takes; stop is
// requested when nobody wants the answer any more.
int lookUpHostByName(const std::string &name, HostRecord &record, std::stop_token stop);
