// One J1939 parameter group as received: a single frame, or a transfer reassembled
// from the transport protocol (or as far as it got).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class J1939Transfer : uint8_t { Single, Broadcast, Connection };

struct J1939Message {
    uint32_t pgn = 0;
    uint8_t priority = 0;
    uint8_t source = 0;
    uint8_t destination = 0xFF;
    J1939Transfer transfer = J1939Transfer::Single;
    uint64_t firstMicros = 0;
    uint64_t lastMicros = 0;
    uint32_t length = 0;  // as announced
    std::vector<uint8_t> payload;
    std::vector<uint64_t> frames;
    std::string problem;

    [[nodiscard]] bool ok() const { return problem.empty(); }
};
