// Transactions as CSV (RFC 4180 quoting, one header line).
#pragma once

#include "protocols/j1939decoder.h"
#include "protocols/transaction.h"

#include <string>

[[nodiscard]] std::string transactionCsvHeader();
// One line, ended by "\r\n" as RFC 4180 has it.
[[nodiscard]] std::string transactionCsvLine(const Transaction& transaction, const PgnNamer& namer = {});
