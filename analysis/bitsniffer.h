// The payload of every identifier as 64 bits: when each bit last changed, which bits
// change by themselves (learnt as noise over a time the user chooses) and which
// nibbles and bytes are counters or checksums, so that what a user's action changes
// stands out.
#pragma once

#include "analysis/payloadpatterns.h"
#include "capture/captureconsumer.h"
#include "protocol/keyindex.h"

#include <array>
#include <cstdint>
#include <vector>

struct SniffedId {
    uint32_t id = 0;
    bool extended = false;
    bool outgoing = false;
    uint8_t dlc = 0;
    uint64_t bits = 0;     // bit n is bit n % 8 of byte n / 8
    uint64_t changed = 0;  // bits that changed at least once
    uint64_t noise = 0;    // bits learnt to change by themselves
    uint64_t count = 0;
    uint64_t lastMicros = 0;
    std::array<uint64_t, 64> changedMicros{};  // host time of each bit's last change, 0 never
    PatternDetector patterns;

    [[nodiscard]] bool bit(int n) const { return (bits >> n) & 1; }
};

class BitSniffer final : public CaptureConsumer {
public:
    static constexpr uint64_t FADE_MICROS = 1'000'000;

    void onBusFrames(std::span<const FrameRow> frames) override;
    void onCleared() override;

    // Records keep their place as others are added, until a clear.
    [[nodiscard]] const std::vector<SniffedId>& records() const { return m_records; }
    [[nodiscard]] uint64_t generation() const { return m_generation; }
    // Host time of the newest frame seen.
    [[nodiscard]] uint64_t lastMicros() const { return m_lastMicros; }

    // Every bit that changes in the frames of [fromMicros, fromMicros + forMicros)
    // becomes noise (added to what was learnt before).
    void learnNoise(uint64_t fromMicros, uint64_t forMicros);
    [[nodiscard]] bool learning(uint64_t nowMicros) const;
    void forgetNoise();

    // How bright bit n shows: 1 as it changes, fading to 0 over FADE_MICROS; noise stays dark.
    [[nodiscard]] static double glow(const SniffedId& record, int n, uint64_t nowMicros);
    // Bits that changed within FADE_MICROS, noise and counters and checksums left out.
    [[nodiscard]] static uint64_t recentChanges(const SniffedId& record, uint64_t nowMicros);

private:
    void add(SniffedId& record, const FrameRow& row);

    std::vector<SniffedId> m_records;
    KeyIndex m_index;
    uint64_t m_generation = 0;
    uint64_t m_lastMicros = 0;
    uint64_t m_learnFrom = 0;
    uint64_t m_learnUntil = 0;
};
