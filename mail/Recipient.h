#pragma once

#include <string>
#include <string_view>

// A recipient as a line of ListTo, Listcc or ListBcc holds it: "ADDRESS" or "ADDRESS|NAME".
struct Recipient {
    std::string address;
    std::string name; // the display name; empty when the line has none
};

// The text before the first "|" is the address, the text after it (at most 999 characters) the
// name; a line without "|" is an address without a name.
Recipient SplitRecipient(std::string_view line);
