#pragma once

#include <string>
#include <string_view>

// One parameter of a Content-Type or Content-Disposition line, as the text "; attribute=value"
// to append to it. A value of printable ASCII that fits on a folded line is a quoted string with
// '"' and '\' escaped (RFC 2045 5.1, RFC 5322 3.2.4), so a quote in a file name neither ends the
// name nor adds a parameter. Any other value (8-bit, control characters, or too long) is an
// extended parameter of RFC 2231 in `charset` (the value's bytes are in it), its bytes but
// letters, digits and "!#$&+-.^_`|~" written "%XX": "; name*=ISO-8859-1''caf%E9.txt", or, when
// that would not fit on a line of 76, numbered sections "; name*0*=ISO-8859-1''...;
// name*1*=..." of which each does.
std::string mimeParameter(std::string_view attribute, std::string_view value, std::string_view charset = "ISO-8859-1");
