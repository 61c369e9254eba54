#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// An event's text on one line: backslash, CR, LF and tab as \\, \r, \n and \t, every other
// byte below 32 or above 126 as \xHH (two lower-case hexadecimal digits).
std::string escapeEventText(std::string_view text);

// A line of vorpa-sendmail on its error stream: "vorpa-sendmail: " and the text escaped as an
// event's, since it may hold a server's reply, a file name or an argument, whose bytes must not
// drive the terminal.
void printDiagnostic(std::FILE *stream, std::string_view text);
