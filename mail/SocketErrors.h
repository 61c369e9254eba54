#pragma once

#include "mail/SendMailTypes.h"

#include <string>

// A Windows Sockets error number (never 0) as the mail component reports it: its code and
// the text that goes with it.
struct MappedSocketError {
    SendMailError code;
    std::string text;
};

MappedSocketError mapSocketError(int socketError);
