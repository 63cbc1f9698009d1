/*
 * Keeps a running record per identifier, updated frame by frame without storing the frames. A
 * batch looks each frame's key up in the index, appends a record for a new one, and add() then
 * compares the frame with the record before overwriting it. The index holds positions in the
 * record vector, so both must be cleared together.
 */
#include "capture/idstatistics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Standard and extended identifiers, received and sent, kept apart.
uint32_t recordKey(const FrameRow& row)
{
    // The flags sit above the 29 identifier bits: 0x123 has key 0x123 when received, 0x40000123
    // when sent and 0x20000123 when extended.
    return (row.id & ID_MASK) | (row.extended() ? 1u << 29 : 0u) | (row.outgoing ? 1u << 30 : 0u);
}

} // namespace

double IdRecord::jitterMicros() const
{
    const uint64_t n = periods();
    return n > 0 ? std::sqrt(periodM2 / static_cast<double>(n)) : 0.0;
}

void IdStatistics::onBusFrames(std::span<const FrameRow> frames)
{
    if (frames.empty())
        return;
    // Starting a millisecond early keeps each change time at 1 or more, since 0 means never. The
    // min() stops the subtraction from wrapping below zero.
    if (m_records.empty() && m_index.size() == 0)
        m_epochMicros = frames.front().hostMicros - std::min<uint64_t>(frames.front().hostMicros, 1000);
    for (const FrameRow& row : frames) {
        const uint32_t key = recordKey(row);
        uint32_t at = m_index.find(key);
        if (at == KeyIndex::NONE) {
            at = static_cast<uint32_t>(m_records.size());
            IdRecord record{};
            record.id = row.id;
            record.outgoing = row.outgoing;
            // Lets the first period become the minimum; until then the field holds no real period.
            record.periodMin = UINT64_MAX;
            m_records.push_back(record);
            m_index.insert(key, at);
        }
        add(m_records[at], row);
    }
}

void IdStatistics::add(IdRecord& record, const FrameRow& row)
{
    const uint64_t now = row.hostMicros;
    if (record.count > 0) {
        // Host times never go backwards; a frame in the same microsecond has period 0.
        const uint64_t period = now > record.lastMicros ? now - record.lastMicros : 0;
        const uint64_t n = record.count;  // periods including this one
        // Mean and squared deviations are updated in one pass, using the distance to the mean
        // before and after the step. Periods 100 and 200 give mean 150 and 100 * 50 = 5000, so the
        // jitter is sqrt(5000 / 2) = 50.
        const double delta = static_cast<double>(period) - record.periodMean;
        record.periodMean += delta / static_cast<double>(n);
        record.periodM2 += delta * (static_cast<double>(period) - record.periodMean);
        record.periodMin = std::min(record.periodMin, period);
        record.periodMax = std::max(record.periodMax, period);

        const auto millis = static_cast<uint32_t>((now - std::min(now, m_epochMicros)) / 1000);
        // A remote frame has no data, so it takes the record's length and marks no byte as
        // changed.
        const uint8_t dlc = row.remote() ? record.dlc : row.dlc;
        // Going from 4 to 6 bytes, 0 to 3 are compared, while 4 and 5 are marked in any case.
        const uint8_t shared = std::min(dlc, record.dlc);
        for (uint8_t i = 0; i < shared; ++i)
            if (!row.remote() && row.data[i] != record.data[i])
                record.changedMillis[i] = millis;
        // Bytes that appear or go away change too.
        for (uint8_t i = shared; i < std::max(dlc, record.dlc); ++i)
            record.changedMillis[i] = millis;
    }
    if (!row.remote())
        std::memcpy(record.data, row.data, sizeof record.data);
    record.flags = row.flags;
    record.dlc = row.dlc;
    record.lastMicros = now;
    ++record.count;

    const uint64_t second = now / SECOND_MICROS;
    if (second != record.second) {
        // Only the directly preceding second carries over. After 7 frames in second 10, a frame in
        // second 11 keeps the 7, one in second 13 stores 0.
        record.inPreviousSecond = second == record.second + 1 ? record.inSecond : 0;
        record.inSecond = 0;
        record.second = second;
    }
    ++record.inSecond;
}

void IdStatistics::onCleared()
{
    m_records.clear();
    m_index.clear();
    ++m_generation;
}

uint32_t IdStatistics::rate(const IdRecord& record, uint64_t nowMicros) const
{
    const uint64_t now = nowMicros / SECOND_MICROS;
    if (record.second == now)
        return record.inPreviousSecond;
    // No frame has come in this second yet, so the record has not rolled over and inSecond is
    // still the last complete count.
    if (record.second + 1 == now)
        return record.inSecond;
    return 0;
}

bool IdStatistics::changedRecently(const IdRecord& record, int index, uint64_t nowMicros) const
{
    const uint32_t millis = record.changedMillis[index];
    if (millis == 0)
        return false;
    const uint64_t changed = m_epochMicros + uint64_t{millis} * 1000;
    return nowMicros < changed + CHANGE_HIGHLIGHT_MICROS;
}
