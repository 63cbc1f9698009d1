// One ISO-TP message as it was reassembled, or as far as it got.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IsoTpMessage {
    uint32_t id = 0;  // the sender's identifier
    bool extendedId = false;
    bool extendedAddressing = false;
    uint8_t address = 0;
    bool functional = false;
    bool hasPartner = false;
    uint32_t partner = 0;  // where its flow control and the answer come from
    uint8_t partnerAddress = 0;
    uint64_t firstMicros = 0;
    uint64_t lastMicros = 0;
    uint16_t length = 0;  // as announced
    std::vector<uint8_t> payload;
    std::vector<uint64_t> frames;  // bus positions, flow control included
    std::string problem;  // empty when whole and in order

    [[nodiscard]] bool ok() const { return problem.empty(); }
};
