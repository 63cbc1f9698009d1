// --transactions FILE: the ISO-TP messages, UDS and OBD-II exchanges and J1939
// transfers among the frames a command writes, as CSV lines written as they complete.
#pragma once

#include "protocol/framerow.h"
#include "protocols/transactionlog.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class TransactionsOut final {
public:
    TransactionsOut();
    ~TransactionsOut();
    TransactionsOut(const TransactionsOut&) = delete;
    TransactionsOut& operator=(const TransactionsOut&) = delete;

    // False with the reason in `error` when the file cannot be made.
    bool open(const std::string& path, std::string& error);
    [[nodiscard]] bool isOpen() const { return m_file != nullptr; }

    // A frame as written, at its settled time.
    void add(const FrameRow& row, uint64_t micros);
    // Lets what is still open end by its timeouts, after the last frame at `lastMicros`;
    // false with the reason when the file could not be written whole.
    bool finish(uint64_t lastMicros, std::string& error);

    [[nodiscard]] uint64_t written() const { return m_written; }

private:
    void flush();

    TransactionLog m_log;
    std::vector<FrameRow> m_pending;
    FILE* m_file = nullptr;
    std::string m_path;
    uint64_t m_written = 0;
    bool m_failed = false;
};
