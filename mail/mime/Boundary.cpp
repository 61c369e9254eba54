#include "mail/mime/Boundary.h"

#include <random>
#include <string_view>

std::string newBoundary()
{
    constexpr std::string_view fixedPart = "==============ghyurgtfy573======___";
    constexpr std::string_view characters = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    constexpr int randomLength = 24;
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, characters.size() - 1);
    std::string boundary(fixedPart);
    for (int i = 0; i < randomLength; ++i)
        boundary += characters[pick(random)];
    return boundary;
}
