// A J1939 engine controller (address 0x00) on the simulated bus that answers requests
// (PGN 59904): its address claim, and DM1 trouble codes and component identification,
// which are longer than a frame: by broadcast (BAM) to a global request, by a
// connection (RTS, the requester's CTS, data, EndOfMsgAck) to one addressed to it.
#pragma once

#include "drivers/firmware/busframe.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace firmware {

class SimulatedJ1939Node final {
public:
    static constexpr uint8_t kAddress = 0x00;
    static constexpr uint64_t kName = 0x8000'4A00'0020'1F5Aull;
    static constexpr uint64_t kAnswerAfterUs = 2'000;
    static constexpr uint64_t kBamGapUs = 50'000;  // between a broadcast's data frames
    static constexpr char kComponent[] = "ZENTARO*SIM-ECU*ZT0001*ENGINE*";

    // A frame the host put on the bus at nowUs; appends the node's frames to `out`.
    void onFrame(const BusFrame& frame, uint64_t nowUs, std::vector<BusFrame>& out);

    [[nodiscard]] static std::vector<uint8_t> dm1();

private:
    void answerRequest(uint32_t pgn, uint8_t destination, uint8_t requester, uint64_t atUs, std::vector<BusFrame>& out);
    void sendData(uint8_t destination, size_t firstPacket, size_t packets, uint64_t atUs, uint64_t gapUs,
                  std::vector<BusFrame>& out) const;

    // The transfer a connection is carrying.
    std::vector<uint8_t> m_payload;
    uint8_t m_peer = 0xFF;
};

}  // namespace firmware
