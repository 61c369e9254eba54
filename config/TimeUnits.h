#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The units of the connection interval, as config.txt's "#EENHEID" names them and the setup
// window offers them, in that order.
struct TimeUnit {
    std::string_view name;
    std::int64_t seconds;
};

inline constexpr std::array<TimeUnit, 4> timeUnits{{
    {"Minutes", 60},
    {"Hours", 60 * 60},
    {"Days", 24 * 60 * 60},
    {"Weeks", 7 * 24 * 60 * 60},
}};
