// The frames of several remote benches as one stream in time order. Each bench's
// frames come in order, but the benches' batches arrive at their own pace, so frames
// are held a short while (a reorder window) and then let go in time order. A frame
// that comes later than the window (a bench catching up after an outage) goes out at
// the next release, out of order rather than lost. A bench whose clock runs ahead of
// ours is not held longer than twice the window. Once every bench has been heard from,
// frames up to the earliest of their latest times go at once: each bench's frames come
// in order, so none can still bring an earlier one. Plain C++, one thread.
#pragma once

#include "protocol/framerow.h"

#include <cstdint>
#include <map>
#include <span>
#include <vector>

class BenchMerge final {
public:
    // 0: frames go out at the next release, as they came (one bench needs no reordering).
    void setHold(uint64_t micros) { m_hold = micros; }
    [[nodiscard]] uint64_t hold() const { return m_hold; }
    // The benches (FrameRow::bench) merged; frames of others are merged but not waited for.
    void setSources(std::span<const unsigned> benches);

    void push(std::span<const FrameRow> rows, uint64_t nowMicros);
    // Appends to `out`, in time order, the frames whose time lies at least the window
    // before `nowMicros`, and those held twice the window already.
    void release(uint64_t nowMicros, std::vector<FrameRow>& out);
    [[nodiscard]] size_t held() const { return m_held.size(); }

private:
    struct Held {
        FrameRow row;
        uint64_t arrived;
    };
    std::vector<Held> m_held;  // in arrival order
    std::vector<Held> m_keep;  // scratch for release()
    std::map<unsigned, uint64_t> m_latest;  // per source, its latest frame's time; 0 before the first
    uint64_t m_hold = 0;
};
