// The host's clock for received and sent frames.
#pragma once

#include <cstdint>

// Microseconds since the Unix epoch: the wall clock read once, at first use, plus
// a monotonic offset, so times never go backwards while the program runs even if
// the system clock is set back.
[[nodiscard]] uint64_t captureMicros();

// The same clock at a moment the steady clock (CLOCK_MONOTONIC) gave in microseconds,
// as drivers report when bytes arrived.
[[nodiscard]] uint64_t captureMicrosAt(uint64_t steadyMicros);
