// The frames of a capture file for replay, read by the capture file readers: a candump
// log, a Vector ASC trace, a BLF file or our text export. Only classic frames and their
// times; what the frame list cannot show is counted in result.skipped.
#pragma once

#include "formats/capturereader.h"
#include "sending/replayplayer.h"

#include <optional>
#include <string_view>
#include <vector>

struct ReplayFile {
    CaptureFormat format = CaptureFormat::CandumpLog;
    std::vector<TimedFrame> frames;
    ReadResult result;  // a damaged file keeps the frames before the damage
};

// Nothing when no reader fits the file.
[[nodiscard]] std::optional<ReplayFile> readReplayFile(std::string_view bytes, std::string_view fileName);
