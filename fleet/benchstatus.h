// What PREFIX/BENCH/status says, retained, as one JSON object:
//   {"state":"online","adapter":"ZT4A7701","bitrate":"500","listenOnly":false,
//    "version":"1.0b8","format":"binary","remoteSend":false,"session":305419896,
//    "queuedFrames":0,"droppedFrames":0}
// The broker's Last Will sets "state" to "offline" when the recorder vanishes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct BenchStatus {
    bool online = false;
    std::string adapter;
    std::string bitRate;
    bool listenOnly = false;
    std::string version;
    std::string format;  // "binary" or "json"
    bool remoteSend = false;
    uint32_t session = 0;
    uint64_t queuedFrames = 0;
    uint64_t droppedFrames = 0;  // did not fit the outage queue, since the recorder started
};

[[nodiscard]] std::string benchStatusJson(const BenchStatus& status);
// Nothing for a payload that is not a status object.
[[nodiscard]] std::optional<BenchStatus> parseBenchStatus(std::span<const uint8_t> payload);
