// The line that hands one frame to the adapter for sending.
#pragma once

#include "protocol/canframe.h"

#include <string>

// "t"/"r" with 3 id digits, "T"/"R" with 8, the dlc digit, the data bytes of a
// data frame in hex, then a carriage return. A dlc above 8 goes out as 8.
[[nodiscard]] std::string transmitLine(const CanFrame& frame);
