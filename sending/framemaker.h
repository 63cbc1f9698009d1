// Makes a periodic row's frame when it falls due, on the sender's thread, for rows
// whose bytes change from frame to frame (counters, checksums, waveforms).
#pragma once

#include "protocol/canframe.h"

#include <cstdint>

class FrameMaker {
public:
    virtual ~FrameMaker() = default;
    // The frame due elapsedUs after the row started, the row having sent `index` before
    // it. Called from any thread; must not change what the maker holds.
    [[nodiscard]] virtual CanFrame frameAt(int64_t elapsedUs, uint64_t index) const = 0;
};
