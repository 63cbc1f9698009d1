// What every capture reader reports, and where the rows it reads go.
#pragma once

#include "protocol/framerow.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct ReadResult {
    enum class End { Complete, Damaged, Cancelled };
    End end = End::Complete;
    uint64_t rows = 0;
    uint64_t skipped = 0;  // sound records the frame list cannot show (CAN FD, error frames, other events)
    uint64_t line = 0;     // text formats: the line reading stopped at, from 1; 0 for binary formats
    uint64_t offset = 0;   // byte offset of the record reading stopped at
    std::string reason;    // what was wrong there
    bool fileChanged = false;  // Damaged because the file shrank or failed while it was read
};

// "line 12: ..." or "byte 4096: ...": where a damaged file stopped, for the window.
[[nodiscard]] std::string stopText(const ReadResult& result);

class RowSink {
public:
    virtual ~RowSink() = default;
    // Rows in file order; bytesDone is how far into the input reading has got.
    // Returning false cancels the read.
    virtual bool takeRows(std::span<const FrameRow> rows, uint64_t bytesDone) = 0;
};

// Hands rows to a sink in batches, so a sink's cost is per batch, not per row.
class RowBatcher final {
public:
    static constexpr size_t BATCH_ROWS = 16384;

    explicit RowBatcher(RowSink& sink) : m_sink(sink) { m_rows.reserve(BATCH_ROWS); }

    // False when the sink cancelled.
    [[nodiscard]] bool add(const FrameRow& row, uint64_t offset)
    {
        m_rows.push_back(row);
        ++m_count;
        return m_rows.size() < BATCH_ROWS || flush(offset);
    }
    [[nodiscard]] bool flush(uint64_t offset)
    {
        if (m_rows.empty())
            return true;
        const bool more = m_sink.takeRows(m_rows, offset);
        m_rows.clear();
        return more;
    }
    [[nodiscard]] uint64_t count() const { return m_count; }

private:
    RowSink& m_sink;
    std::vector<FrameRow> m_rows;
    uint64_t m_count = 0;
};

// A row as read from a file: no adapter stamp, no ASCII display.
[[nodiscard]] inline FrameRow fileRow(uint32_t id, uint8_t flags, uint8_t dlc, const uint8_t* data, bool outgoing,
                                      uint64_t micros)
{
    FrameRow row{};
    row.id = id;
    row.flags = flags;
    row.dlc = dlc;
    for (uint8_t i = 0; i < 8; ++i)
        row.data[i] = data ? data[i] : 0;
    row.hostMicros = micros;
    row.outgoing = outgoing;
    return row;
}
