/*
 * Frames are gathered into batches and handed to the transaction log, whose change callback
 * appends each newly listed transaction to the CSV file. finish hands over the last partial batch,
 * moves the log's time past the timeouts so that open transfers end, and closes the file. A failed
 * write is remembered in m_failed, stops further lines and is reported by finish.
 */
#include "cli/transactionsout.h"

#include "protocols/transactioncsv.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr size_t BATCH = 4096;
// Longer than any protocol timeout, so every open transfer ends.
constexpr uint64_t AFTER_LAST_MICROS = 60'000'000;

}  // namespace

TransactionsOut::TransactionsOut()
{
    m_log.setOnChanged([this](size_t added, size_t) {
        if (!m_file || m_failed)
            return;
        // New entries sit at the end: 3 added to make 10 writes indexes 7 to 9. The min keeps the
        // start from wrapping below 0.
        for (size_t index = m_log.size() - std::min(added, m_log.size()); index < m_log.size(); ++index) {
            const std::string line = transactionCsvLine(m_log.at(index), m_log.pgnNamer());
            if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size())
                m_failed = true;
            ++m_written;
        }
    });
    m_pending.reserve(BATCH);
}

TransactionsOut::~TransactionsOut()
{
    if (m_file)
        std::fclose(m_file);
}

bool TransactionsOut::open(const std::string& path, std::string& error)
{
    m_file = std::fopen(path.c_str(), "wb");
    if (!m_file) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    const std::string header = transactionCsvHeader();
    m_failed = std::fwrite(header.data(), 1, header.size(), m_file) != header.size();
    return true;
}

void TransactionsOut::add(const FrameRow& row, uint64_t micros)
{
    m_pending.push_back(row);
    m_pending.back().hostMicros = micros;
    if (m_pending.size() == BATCH)
        flush();
}

void TransactionsOut::flush()
{
    if (m_pending.empty())
        return;
    m_log.onBusFrames(m_pending);
    m_pending.clear();
}

bool TransactionsOut::finish(uint64_t lastMicros, std::string& error)
{
    flush();
    m_log.expire(lastMicros + AFTER_LAST_MICROS);
    if (!m_file)
        return true;
    const bool closed = std::fclose(m_file) == 0;
    // Cleared so that the destructor does not close it again.
    m_file = nullptr;
    if (m_failed || !closed) {
        error = m_path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
