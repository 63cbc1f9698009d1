// The line speed the driver sets on the adapter's tty.
//
// The host never sets a rate through D2XX, and an ASCII link fast enough for a busy CAN
// bus cannot run at a UART chip's power-on 9600 baud: the adapter's chip is a FIFO one,
// which ignores the rate. So we ask for a high rate, which suits a UART-type chip too,
// and let ZENTARO_SERIAL_BAUD name another for adapters whose firmware needs one.
#pragma once

#include <optional>
#include <string_view>

#include <termios.h>

inline constexpr unsigned defaultBaud = 3000000;
// Taken when the tty refuses the rate asked for.
inline constexpr unsigned fallbackBaud = 115200;

// The termios speed of a standard rate in baud; none for a rate termios cannot name.
[[nodiscard]] std::optional<speed_t> speedForBaud(unsigned baud);

// A decimal rate with a termios speed, or the fallback for anything else.
[[nodiscard]] unsigned baudFromText(std::string_view text, unsigned fallback);

// The rate to ask for: ZENTARO_SERIAL_BAUD when it names a standard rate, else the default.
[[nodiscard]] unsigned configuredBaud();
