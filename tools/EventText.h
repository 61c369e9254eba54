#pragma once

#include <string>
#include <string_view>

// An event's text on one line: backslash, CR, LF and tab as \\, \r, \n and \t, every other
// byte below 32 or above 126 as \xHH (two lower-case hexadecimal digits).
std::string escapeEventText(std::string_view text);
