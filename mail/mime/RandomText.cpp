/*
 * Each character is an independent, uniform pick of an alphabet index, with every draw taken from
 * std::random_device.
 */
#include "mail/mime/RandomText.h"

#include <random>

std::string randomText(std::string_view alphabet, std::size_t length)
{
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string text;
    text.reserve(length);
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[pick(random)];
    return text;
}
