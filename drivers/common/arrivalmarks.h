// When the bytes of a stream arrived, kept as runs: one (position, time) mark where a run
// starts, not a time per byte. The marks are bounded; when they run out, neighbours merge
// in pairs and keep the later time, so no byte is ever said to have come before it did.
// Not locked: its owner guards it.
#pragma once

#include "link/d2xx.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ArrivalMarks final {
public:
    explicit ArrivalMarks(std::size_t capacity = ZT_MAX_RX_TIMES);

    // The next `count` bytes of the stream arrived at `micros`.
    void arrived(std::uint64_t count, std::uint64_t micros);
    // The runs of the oldest `count` bytes (at most as many as are covered) leave this
    // stream and are added to the end of `out`.
    void moveTo(ArrivalMarks& out, std::uint64_t count);
    // Forgets every byte; the next one is the stream's first again.
    void clear();

    // Bytes covered.
    [[nodiscard]] std::uint64_t bytes() const { return m_end - m_begin; }
    // Runs covering the bytes.
    [[nodiscard]] std::size_t runs() const { return m_marks.size() - m_head; }
    // Copies up to `capacity` runs, offsets counted from the oldest byte covered; returns
    // how many runs there are.
    std::size_t copyTo(ZT_RX_TIME* out, std::size_t capacity) const;

private:
    struct Mark {
        std::uint64_t position;
        std::uint64_t micros;
    };

    void push(Mark mark);
    // Halves the marks: each pair becomes one run with the later time.
    void thin();

    std::size_t m_capacity;
    std::vector<Mark> m_marks;  // rising positions; those before m_head are spent
    std::size_t m_head = 0;
    std::uint64_t m_begin = 0;  // position of the oldest byte covered
    std::uint64_t m_end = 0;    // one past the newest
};
