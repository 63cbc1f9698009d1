// Which transactions a view shows: by protocol, by an address on either side, by
// service (a name fragment, or a number in hex such as "22" or "0xFECA"), and
// optionally only those with a problem.
#pragma once

#include "protocols/j1939decoder.h"
#include "protocols/transaction.h"

#include <optional>
#include <string>
#include <vector>

class TransactionLog;

struct TransactionFilter {
    std::optional<Protocol> protocol;
    std::optional<uint32_t> address;
    std::string service;
    bool problemsOnly = false;

    [[nodiscard]] bool empty() const { return !protocol && !address && service.empty() && !problemsOnly; }
};

[[nodiscard]] bool matches(const Transaction& transaction, const TransactionFilter& filter, const PgnNamer& namer = {});
// Indexes into the log of the transactions that match, oldest first.
[[nodiscard]] std::vector<size_t> filterTransactions(const TransactionLog& log, const TransactionFilter& filter,
                                                     size_t from = 0);
