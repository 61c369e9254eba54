#pragma once

#include <cstddef>
#include <string>

// Appends the four base64 characters (RFC 1521 5.2) of one group of 1 to 3 bytes: a group of
// two ends in "=", a group of one in "==".
void appendBase64Group(std::string &out, const unsigned char *bytes, std::size_t count);
