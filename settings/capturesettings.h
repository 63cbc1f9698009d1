// How much memory the frame list's rows may use before older ones go to the
// capture file: "Capture/memoryBudgetMB" in the settings file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace CaptureSettings {

inline constexpr char GROUP[] = "Capture";
inline constexpr char KEY_MEMORY_BUDGET_MB[] = "memoryBudgetMB";
// Resident memory of the whole process.
inline constexpr uint64_t DEFAULT_MEMORY_BUDGET_MB = 1024;
// Not less than this, whatever the file says.
inline constexpr uint64_t MIN_MEMORY_BUDGET_MB = 128;
// What the rest of the process keeps resident beside the rows (libraries, views,
// buffers); the rows get the remainder of the budget.
inline constexpr uint64_t PROCESS_BASE_MB = 96;

} // namespace CaptureSettings

// The budget from the settings file (the default when missing or unreadable), in MB.
[[nodiscard]] uint64_t captureMemoryBudgetMB();
// Bytes of rows the frame list may keep in memory under that budget.
[[nodiscard]] size_t frameMemoryBytes(uint64_t budgetMB);
