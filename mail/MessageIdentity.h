#pragma once

#include "mail/SendMailTypes.h"

#include <ctime>
#include <string>
#include <string_view>

// The two header fields that every message should carry and that the component leaves to its
// owner: the date and a unique identifier. Owners add them through Headers, so a message whose
// owner sets neither goes out as it always has.

// RFC 5322 3.3: the local time at `when` with its offset from UTC, as
// "Tue, 04 Mar 2025 14:05:09 +0100". Day and month names are English in every locale.
std::string rfc5322Date(std::time_t when);

// RFC 5322 3.6.4: "<" 32 random hexadecimal digits "@" the domain of `fromAddress` ">". A
// sender without a domain that a message identifier can carry gets "localhost".
std::string newMessageId(std::string_view fromAddress);

// Whether one of `headers` is a field called `name` (letter case ignored; blanks may stand
// before the colon, as RFC 5322 4.5 lets older writers put them).
bool hasHeaderField(const StringList &headers, std::string_view name);

// Appends "Date: " and "Message-ID: " lines to `headers`, each unless the owner gave one.
void addMessageIdentity(StringList &headers, std::string_view fromAddress, std::time_t now);
