// The bytes the reader thread took from the tty and the host has not read yet, with
// when they came: a fixed-size ring that counts, rather than keeps, what does not fit.
// Not locked: the port guards it.
#pragma once

#include "drivers/common/arrivalmarks.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class RxQueue final {
public:
    explicit RxQueue(std::size_t capacity);

    // Appends what fits, as arrived at `micros`; the rest is counted as lost.
    void push(const unsigned char* bytes, std::size_t count, std::uint64_t micros);
    // Moves up to count bytes, oldest first, into out and their arrival times to the end
    // of `times`; returns how many.
    std::size_t take(unsigned char* out, std::size_t count, ArrivalMarks& times);
    void clear()
    {
        m_head = m_size = 0;
        m_times.clear();
    }

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    [[nodiscard]] bool full() const { return m_size == m_capacity; }
    // Bytes dropped because the queue was full, since it was made.
    [[nodiscard]] std::uint64_t lost() const { return m_lost; }

private:
    std::size_t m_capacity;
    // Left uninitialised so that pages the link never fills are never touched.
    std::unique_ptr<unsigned char[]> m_ring;
    std::size_t m_head = 0;  // oldest byte
    std::size_t m_size = 0;
    std::uint64_t m_lost = 0;
    ArrivalMarks m_times;
};

// 3 Mbaud at 10 bits a byte is 300,000 bytes/s, so 4 MiB hold some 14 s of a link
// running flat out: enough for a window that is busy for seconds (a save, a stall of
// the desktop) without losing a byte, small enough not to matter on any host.
inline constexpr std::size_t defaultRxQueueBytes = std::size_t(4) << 20;

// The receive queue's size: ZENTARO_SERIAL_RX_QUEUE in bytes when it holds a number
// from 1 to 1 GiB (tests make the queue tiny with it), else the default.
[[nodiscard]] std::size_t configuredRxQueueBytes();
