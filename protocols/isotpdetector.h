// Finds ISO-TP pairs in traffic on identifiers nobody configured: a first frame on
// one identifier, flow control on another within N_Bs, then consecutive frame 1 on
// the first. Three frames in that order rarely happen by chance; single frames alone
// say nothing and are not used. Remembers a handful of recent candidates only.
#pragma once

#include "protocol/framerow.h"
#include "protocols/isotpaddressing.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class IsoTpDetector final {
public:
    static constexpr uint64_t WINDOW_MICROS = 1'000'000;

    struct Seen {
        FrameRow row;
        uint64_t busIndex;
    };
    struct Found {
        IsoTpPair pair;
        std::vector<Seen> earlier;  // the first frame and the flow control, to be read again
    };

    // A frame on an identifier the addressing does not know.
    [[nodiscard]] std::optional<Found> observe(const FrameRow& row, uint64_t busIndex);
    void clear() { m_slots = {}; }

private:
    struct Slot {
        bool used = false;
        bool normal = false;    // could be a first frame with normal addressing
        bool extended = false;  // or with extended addressing
        bool hasFlowControl = false;
        bool flowExtended = false;
        Seen first{};
        Seen flow{};
    };
    std::array<Slot, 16> m_slots{};
    size_t m_next = 0;
};
