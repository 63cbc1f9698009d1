// One record per identifier seen on the bus (standard and extended apart, received
// and sent apart): last data and which bytes changed when, count, rate and period.
#pragma once

#include "capture/captureconsumer.h"
#include "protocol/keyindex.h"

#include <cstdint>
#include <vector>

struct IdRecord {
    uint32_t id;
    uint8_t flags;     // FRAME_EXTENDED | FRAME_REMOTE of the last frame
    uint8_t dlc;
    bool outgoing;
    uint8_t data[8];
    uint64_t count;
    uint64_t lastMicros;
    // Periods between frames, in microseconds: running mean and squared deviations.
    double periodMean;
    double periodM2;
    uint64_t periodMin;
    uint64_t periodMax;
    // Frames in the second `second` and in the one before it, for the rate.
    uint64_t second;
    uint32_t inSecond;
    uint32_t inPreviousSecond;
    // When each byte last changed, milliseconds after the statistics began (0: never).
    uint32_t changedMillis[8];

    [[nodiscard]] bool extended() const { return flags & FRAME_EXTENDED; }
    [[nodiscard]] uint64_t periods() const { return count > 0 ? count - 1 : 0; }
    // Population standard deviation of the periods.
    [[nodiscard]] double jitterMicros() const;
};

class IdStatistics final : public CaptureConsumer {
public:
    static constexpr uint64_t SECOND_MICROS = 1'000'000;
    static constexpr uint64_t CHANGE_HIGHLIGHT_MICROS = 1'000'000;

    void onBusFrames(std::span<const FrameRow> frames) override;
    void onCleared() override;

    // Records stay where they are as others are added: an index names one for good
    // (until a clear).
    [[nodiscard]] const std::vector<IdRecord>& records() const { return m_records; }
    [[nodiscard]] size_t size() const { return m_records.size(); }
    // Bumped by every clear, so a view knows its indexes are stale.
    [[nodiscard]] uint64_t generation() const { return m_generation; }

    // Frames in the last complete second.
    [[nodiscard]] uint32_t rate(const IdRecord& record, uint64_t nowMicros) const;
    // Byte `index` changed within the last second.
    [[nodiscard]] bool changedRecently(const IdRecord& record, int index, uint64_t nowMicros) const;

private:
    void add(IdRecord& record, const FrameRow& row);

    std::vector<IdRecord> m_records;
    KeyIndex m_index;
    uint64_t m_epochMicros = 0;  // host time of the first frame, less a millisecond
    uint64_t m_generation = 0;
};
