// A transaction's texts, made when a view or an export asks for them.
#pragma once

#include "protocols/j1939decoder.h"
#include "protocols/transaction.h"

#include <string>

// "ReadDataByIdentifier", "Show current data", "Address Claimed"; empty for a broken
// ISO-TP message that says nothing.
[[nodiscard]] std::string serviceText(const Transaction& transaction, const PgnNamer& namer = {});
// The decoded fields, one line: "F190 VIN → F190 VIN = "WVW…"".
[[nodiscard]] std::string summaryText(const Transaction& transaction, const PgnNamer& namer = {});
