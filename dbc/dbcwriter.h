// Writes a database as a DBC file that our reader and other tools load: messages and
// their signals, comments, value descriptions and float signal types.
#pragma once

#include "dbc/dbcdatabase.h"

#include <string>

// Node names for messages and signals with none given.
inline constexpr const char* DBC_NO_NODE = "Unknown";

[[nodiscard]] std::string writeDbc(const DbcDatabase& database);
// A DBC name made of `text`: letters, digits and '_' only, never starting with a digit.
[[nodiscard]] std::string dbcName(const std::string& text);
