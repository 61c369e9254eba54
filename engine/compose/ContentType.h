#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A Content-Type field's value (RFC 2045 5.1): the type and subtype in lower case and the
// parameters, names in lower case, values unquoted. RFC 2231 continuations are not joined.
struct ContentType {
    std::string type; // "text/plain"; empty when the value names none
    std::vector<std::pair<std::string, std::string>> parameters;

    // The value of the parameter `name` (lower case), or nothing.
    std::optional<std::string> parameter(std::string_view name) const;
    bool isMultipart() const { return type.starts_with("multipart/"); }
    bool isText() const { return type.starts_with("text/"); }
};

// Reads a Content-Type value as written, folded lines and comments ("(...)") taken in.
ContentType parseContentType(std::string_view value);

// The lower-case value of a Content-Transfer-Encoding field without blanks ("7bit", "base64").
std::string transferEncoding(std::string_view value);
