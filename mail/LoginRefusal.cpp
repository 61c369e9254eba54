#include "mail/LoginRefusal.h"

#include <algorithm>
#include <string>

namespace {

std::string lowered(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

} // namespace

bool refusesPasswords(std::string_view reply)
{
    // RFC 5321 4.2: the code, a blank or "-" (a reply that goes on), then RFC 3463's enhanced
    // status code, which these providers send.
    if (reply.size() < 5)
        return false;
    const std::string_view code = reply.substr(0, 3);
    std::string_view rest = reply.substr(4);
    const std::string_view status = rest.substr(0, std::min(rest.find(' '), rest.size()));
    const std::string lower = lowered(reply);
    const bool basicAuthentication = lower.find("basic authentication") != std::string::npos;
    return status == "5.7.139" || (status == "5.7.3" && basicAuthentication)
           || lower.find("basic authentication is disabled") != std::string::npos
           || (code == "534" && status == "5.7.9")
           || lower.find("application-specific password required") != std::string::npos;
}
