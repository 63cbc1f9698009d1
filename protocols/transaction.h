// One reassembled message or request/response exchange above the frame: what the
// transactions list shows, filters and exports. Records hold the bytes; names and
// decoded texts are made when asked (transactiontext.h), as the frame list does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class Protocol : uint8_t { IsoTp, Uds, Obd2, J1939 };

// Name as shown and exported: "ISO-TP", "UDS", "OBD-II", "J1939".
[[nodiscard]] std::string_view protocolName(Protocol protocol);

struct Transaction {
    uint64_t hostMicros = 0;      // first frame (the request of an exchange)
    uint64_t durationMicros = 0;  // to the last frame: the response's, for an exchange
    uint64_t responseMicros = 0;  // an exchange: from the request's last frame to the response's first
    Protocol protocol = Protocol::IsoTp;
    // CAN identifiers for ISO-TP, UDS and OBD-II (the response's sender as target);
    // J1939 source and destination addresses (0xFF global).
    uint32_t source = 0;
    uint32_t target = 0;
    bool extendedId = false;      // 29-bit identifiers (ISO-TP family)
    bool hasTarget = true;        // false while a request got no response
    uint32_t service = 0;         // UDS/OBD-II request service or mode, J1939 PGN
    uint32_t length = 0;          // bytes of the payload as announced
    uint8_t transport = 0;        // J1939: 0 one frame, 1 broadcast (BAM), 2 connection (CMDT)
    uint16_t pendingAnswers = 0;  // "response pending" answers before the real one
    std::string problem;          // empty when the message arrived whole and in order
    std::vector<uint8_t> payload; // the request's, or the whole message's
    std::vector<uint8_t> response;
    // Positions in the bus stream (every frame since the last clear, in order).
    std::vector<uint64_t> frames;

    [[nodiscard]] bool ok() const { return problem.empty(); }
    // Heap bytes held, for the list's memory bound.
    [[nodiscard]] size_t heapBytes() const;
};

// "7E0 → 7E8", "0x18DA10F1 → 0x18DAF110", "00 → FF"; the target is "?" while unknown.
[[nodiscard]] std::string addressText(const Transaction& transaction);
// Two hex digits per byte, space separated.
[[nodiscard]] std::string hexBytes(const uint8_t* data, size_t size);
