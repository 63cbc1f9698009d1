// The frames of one publish on PREFIX/BENCH/frames, as a compact binary record. Plain
// C++, no Qt, so the fuzz build compiles it alone. All numbers little-endian:
//
//   offset size  header (28 bytes)
//        0    4  magic "ZTFB"
//        4    1  version, 1
//        5    1  flags, 0 (reserved: a reader refuses other values)
//        6    2  count of frames that follow
//        8    4  session: a random number per recorder run (sequences restart with it)
//       12    8  sequence number of the batch within the session, from 0
//       20    8  base time, microseconds since the Unix epoch
//   per frame (9 + data bytes; 17 with 8 data bytes)
//        0    4  host time minus the base time, microseconds
//        4    4  identifier, bit 31 extended, bit 30 remote, bit 29 sent by the bench
//        8    1  DLC, 0 to 8
//        9  DLC  data bytes (none for a remote frame)
#pragma once

#include "protocol/framerow.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

inline constexpr char BATCH_MAGIC[4] = {'Z', 'T', 'F', 'B'};
inline constexpr uint8_t BATCH_VERSION = 1;
inline constexpr size_t BATCH_HEADER_BYTES = 28;
inline constexpr size_t BATCH_FRAME_BYTES = 9;  // without its data
// A batch covers 10 ms at most: 213 frames at the bus's limit. More is refused.
inline constexpr size_t MAX_BATCH_FRAMES = 4096;
// Bigger messages are refused before they are looked at.
inline constexpr size_t MAX_BATCH_BYTES = 512 * 1024;  // 4,096 frames in JSON fit

inline constexpr uint32_t WIRE_EXTENDED = 1u << 31;
inline constexpr uint32_t WIRE_REMOTE = 1u << 30;
inline constexpr uint32_t WIRE_SENT = 1u << 29;

struct BatchHeader {
    uint32_t session = 0;
    uint64_t sequence = 0;
};

enum class BatchError : uint8_t {
    None,
    TooLarge,      // over MAX_BATCH_BYTES
    NotABatch,     // no magic, and not a JSON object either
    WrongVersion,  // a version or flags this reader does not know
    TooManyFrames, // a count over MAX_BATCH_FRAMES
    Truncated,     // fewer bytes than the count and the DLCs need
    BadFrame,      // a DLC over 8, an identifier beyond its range, a time out of range
    TrailingBytes, // bytes after the last frame
};

struct DecodedBatch {
    BatchError error = BatchError::None;
    BatchHeader header;
    std::vector<FrameRow> rows;  // empty unless error is None
};

// Appends the encoded batch to `out`; at most MAX_BATCH_FRAMES rows, in time order,
// none earlier than the first.
void encodeFrameBatch(const BatchHeader& header, std::span<const FrameRow> rows, std::vector<uint8_t>& out);
[[nodiscard]] size_t encodedFrameBytes(const FrameRow& row);

// Never reads past `bytes`, never allocates more than the bytes can hold.
[[nodiscard]] DecodedBatch decodeFrameBatch(std::span<const uint8_t> bytes);

[[nodiscard]] const char* batchErrorText(BatchError error);
