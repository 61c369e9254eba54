#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `length` characters drawn from `alphabet` with the system's random source, for the names a
// message must not share with anything a sender could foresee: boundaries, message identifiers.
std::string randomText(std::string_view alphabet, std::size_t length);
