// One USB serial adapter as the kernel publishes it.
#pragma once

#include <string>

struct SerialDevice {
    std::string name;    // tty name, e.g. "ttyUSB0"
    std::string serial;  // the USB device's serial number
    std::string node;    // the device node to open, e.g. "/dev/ttyUSB0"
};
