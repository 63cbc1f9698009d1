// Rules for the texts the serial driver meets: tty names and USB serial numbers.
#pragma once

#include <string_view>

// The USB serial ttys an adapter can appear as: "ttyUSB<n>" (FTDI and other
// USB-serial chips) or "ttyACM<n>".
[[nodiscard]] bool isUsbTtyName(std::string_view name);

// Orders tty names by prefix, then by number, so ttyUSB2 comes before ttyUSB10.
[[nodiscard]] bool ttyNameLess(std::string_view a, std::string_view b);

// A serial as sysfs gives it, without its trailing newline and blanks.
[[nodiscard]] std::string_view trimSerial(std::string_view text);

// A serial we list and open: printable ASCII, and nothing a path could be made of.
[[nodiscard]] bool isUsableSerial(std::string_view serial);
