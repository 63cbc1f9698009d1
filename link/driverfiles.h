// The driver libraries by their short names, and where a program finds one.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

inline constexpr std::array<std::pair<const char*, const char*>, 3> DRIVER_SHORT_NAMES{{
    {"serial", "libzentaro-serial.so"},
    {"sim", "libzentaro-sim.so"},
    {"ftd2xx", "libftd2xx.so"},
}};

// A short name (or a bare file name) is looked for in each folder in turn; one found
// in none is left to the system's library search. Anything with a "/" is a path and
// stays as given.
[[nodiscard]] std::string findDriver(const std::string& driver, const std::vector<std::string>& folders,
                                     const std::function<bool(const std::string&)>& exists);
