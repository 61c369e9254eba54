/*
 * Builds a multipart boundary from a fixed prefix and 24 characters drawn by randomText from
 * letters and digits.
 */
#include "mail/mime/Boundary.h"

#include "mail/mime/RandomText.h"

#include <string_view>

std::string newBoundary()
{
    constexpr std::string_view fixedPart = "==============ghyurgtfy573======___";
    constexpr std::string_view characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    return std::string(fixedPart) + randomText(characters, 24);
}
