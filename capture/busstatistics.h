// Bus load and frame rates per second of host time, from every frame received and
// sent. A frame counts with its exact length on the wire.
#pragma once

#include "capture/captureconsumer.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class BusStatistics final : public CaptureConsumer {
public:
    static constexpr uint64_t SECOND_MICROS = 1'000'000;
    static constexpr size_t HISTORY_SECONDS = 600;   // what the load graph can show
    static constexpr size_t PEAK_SECONDS = 60;

    // Without a bit rate there is no load, only frame rates.
    void setBitRate(std::optional<uint32_t> bitsPerSecond) { m_bitRate = bitsPerSecond; }
    [[nodiscard]] std::optional<uint32_t> bitRate() const { return m_bitRate; }

    void onBusFrames(std::span<const FrameRow> frames) override;
    void onCleared() override;

    struct Second {
        uint32_t received = 0;
        uint32_t sent = 0;
        uint64_t bits = 0;
    };
    // The whole second before the one `nowMicros` falls in: complete, so it does not
    // flicker as a tick adds to it.
    [[nodiscard]] Second lastSecond(uint64_t nowMicros) const;
    // Load of a second's bits at the bit rate, in percent.
    [[nodiscard]] std::optional<double> loadPercent(const Second& second) const;
    // Highest load of the complete seconds within the last minute.
    [[nodiscard]] std::optional<double> peakLoadPercent(uint64_t nowMicros) const;
    // Load of each of the last `seconds` complete seconds, oldest first (0 where
    // nothing was seen); empty without a bit rate.
    [[nodiscard]] std::vector<double> loadHistory(uint64_t nowMicros, size_t seconds) const;

    [[nodiscard]] uint64_t totalBits() const { return m_totalBits; }

private:
    struct Slot {
        uint64_t second = UINT64_MAX;  // which second the slot holds now
        Second counts;
    };
    [[nodiscard]] const Second* find(uint64_t second) const;
    Slot& slot(uint64_t second);

    std::optional<uint32_t> m_bitRate;
    std::array<Slot, HISTORY_SECONDS> m_slots{};
    uint64_t m_totalBits = 0;
};
