// Whether a driver library loads, asked before the window opens so that the
// loader's own reason reaches the terminal, not only the window's message.
#pragma once

#include <string>

// The loader's reason when the library at path cannot be loaded; empty when it
// loads. A library that loads stays loaded, as the link keeps it anyway.
[[nodiscard]] std::string driverLoadError(const std::string& path);
