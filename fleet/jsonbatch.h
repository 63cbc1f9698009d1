// The --json form of a batch, for dashboards: one UTF-8 JSON object per message,
// each frame one object of its "frames" array (about 80 bytes a frame):
//
//   {"v":1,"session":305419896,"seq":12,"frames":[
//     {"t":1765962000123456,"id":291,"ext":false,"rtr":false,"dir":"rx","dlc":2,"data":"1122"}]}
//
// "t" is the host time in microseconds since the Unix epoch, "id" the identifier as a
// number, "dir" "rx" for a frame the bench received and "tx" for one it sent, "data"
// the data bytes in hex (empty for a remote frame).
#pragma once

#include "fleet/framebatch.h"

#include <span>
#include <vector>

void encodeJsonBatch(const BatchHeader& header, std::span<const FrameRow> rows, std::vector<uint8_t>& out);
// Bounds-checked as the binary form: size, version, count, every field's type and range.
[[nodiscard]] DecodedBatch decodeJsonBatch(std::span<const uint8_t> bytes);

// Either form: a message starting with '{' is JSON.
[[nodiscard]] DecodedBatch decodeAnyBatch(std::span<const uint8_t> bytes);
