/*
 * Splits a recipient line at its first "|" into address and name.
 */
#include "mail/Recipient.h"

namespace {

constexpr std::size_t maxNameLength = 999;

} // namespace

Recipient SplitRecipient(std::string_view line)
{
    const auto bar = line.find('|');
    if (bar == std::string_view::npos)
        return {std::string(line), {}};
    // Later bars stay in the name: "a|b|c" names "b|c".
    return {std::string(line.substr(0, bar)), std::string(line.substr(bar + 1, maxNameLength))};
}
