// What a replay plays: its frames in file order, one round at a time. Either all
// in memory, or streamed from the file with a bounded read-ahead (replaystream.h).
#pragma once

#include "protocol/canframe.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

struct TimedFrame {
    int64_t us = 0;  // time stamp in the file; as played, the offset from the round's first frame
    CanFrame frame;
};

class ReplayFrames {
public:
    virtual ~ReplayFrames() = default;
    // The frame next in line, its time an offset from the round's first frame that
    // never goes backwards; false when none is ready (the round is over, or the
    // file is still being read).
    [[nodiscard]] virtual bool peek(TimedFrame& next) const = 0;
    virtual void pop() = 0;
    // Every frame of this round has been taken.
    [[nodiscard]] virtual bool roundOver() const = 0;
    // Back to the first frame.
    virtual void rewind() = 0;
    // Frames in a round, once known.
    [[nodiscard]] virtual std::optional<size_t> total() const = 0;
    // Frames ready to take or already taken this round (for progress while the total is unknown).
    [[nodiscard]] virtual size_t known() const = 0;
};

// A round held in memory.
class FramesInMemory final : public ReplayFrames {
public:
    // Time stamps that go backwards count as no time passing.
    explicit FramesInMemory(std::vector<TimedFrame> frames) : m_frames(std::move(frames))
    {
        int64_t latest = m_frames.empty() ? 0 : m_frames.front().us;
        const int64_t first = latest;
        for (TimedFrame& frame : m_frames) {
            latest = std::max(latest, frame.us);
            frame.us = latest - first;
        }
    }
    [[nodiscard]] bool peek(TimedFrame& next) const override
    {
        if (m_next >= m_frames.size())
            return false;
        next = m_frames[m_next];
        return true;
    }
    void pop() override { ++m_next; }
    [[nodiscard]] bool roundOver() const override { return m_next >= m_frames.size(); }
    void rewind() override { m_next = 0; }
    [[nodiscard]] std::optional<size_t> total() const override { return m_frames.size(); }
    [[nodiscard]] size_t known() const override { return m_frames.size(); }

private:
    std::vector<TimedFrame> m_frames;
    size_t m_next = 0;
};
