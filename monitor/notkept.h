// Frames that reached the frame list but could not be kept (memory full while the
// disk refused the older rows, or the list at its row limit), and where they
// belong, so the window can mark the gap and a save can say it is incomplete.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

struct NotKeptRun {
    size_t beforeRow = 0;  // they came after the first beforeRow rows listed
    uint64_t count = 0;
};

// Adds `count` frames not kept after the first `listed` rows, joining the last run
// when nothing was listed in between.
void addNotKept(std::vector<NotKeptRun>& runs, size_t listed, uint64_t count);

[[nodiscard]] uint64_t notKeptTotal(const std::vector<NotKeptRun>& runs);

// "4,919,808 frames not kept after row 3,473,407": for the info box.
[[nodiscard]] QString notKeptText(const NotKeptRun& run);
