// The process's resident memory, as the system counts it.
#pragma once

#include <cstdint>

[[nodiscard]] uint64_t residentBytes();

// Hands free heap pages back to the system, so a growth measured afterwards is
// the growth of what is still held, not of what malloc keeps for later.
void releaseFreeMemory();

// Processor time used by the process so far, user and system, in milliseconds.
[[nodiscard]] double cpuMillis();
