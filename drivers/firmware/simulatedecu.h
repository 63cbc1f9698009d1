// A diagnostic ECU on the simulated bus: answers OBD-II requests (functional 0x7DF or
// physical 0x7E0) and a few UDS services on 0x7E0, from 0x7E8, over ISO-TP with flow
// control both ways, so the transactions view can be tried without a vehicle.
#pragma once

#include "drivers/firmware/busframe.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace firmware {

class SimulatedEcu final {
public:
    static constexpr uint32_t kFunctionalId = 0x7DF;
    static constexpr uint32_t kRequestId = 0x7E0;
    static constexpr uint32_t kResponseId = 0x7E8;
    static constexpr uint64_t kAnswerAfterUs = 2'000;
    static constexpr char kVin[] = "ZTSIM000000000001";
    static constexpr uint32_t kSeed = 0x12345678;
    static constexpr uint32_t kKeyMask = 0xA5A5A5A5;  // key = seed XOR mask

    // A frame the host put on the bus at nowUs; appends the ECU's frames to `out`.
    void onFrame(const BusFrame& frame, uint64_t nowUs, std::vector<BusFrame>& out);

private:
    void answer(const std::vector<uint8_t>& request, bool functional, uint64_t nowUs, std::vector<BusFrame>& out);
    [[nodiscard]] std::vector<uint8_t> obd(const std::vector<uint8_t>& request, uint64_t nowUs) const;
    [[nodiscard]] std::vector<uint8_t> uds(const std::vector<uint8_t>& request);
    void send(const std::vector<uint8_t>& payload, uint64_t atUs, std::vector<BusFrame>& out);
    void sendConsecutive(uint8_t blockSize, uint8_t separation, uint64_t nowUs, std::vector<BusFrame>& out);

    // A response longer than one frame waits for the tester's flow control.
    std::vector<uint8_t> m_sending;
    size_t m_sent = 0;
    uint8_t m_sequence = 0;
    // A request longer than one frame, gathered after our flow control.
    std::vector<uint8_t> m_receiving;
    size_t m_expected = 0;
    uint8_t m_nextSequence = 0;
    bool m_unlocked = false;
    uint8_t m_session = 1;
};

}  // namespace firmware
