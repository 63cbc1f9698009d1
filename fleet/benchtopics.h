// The topics of one bench under a prefix:
//   PREFIX/BENCH/status  retained JSON: online or offline, adapter, bit rate, counts
//   PREFIX/BENCH/frames  frame batches (framebatch.h, jsonbatch.h)
//   PREFIX/BENCH/tx      frames a remote sender asks the bench to send, in the same
//                        forms; only read by a recorder started with --allow-remote-send
#pragma once

#include <string>

inline constexpr const char* DEFAULT_TOPIC_PREFIX = "zentaro";

struct BenchTopics {
    std::string status;
    std::string frames;
    std::string tx;
};

[[nodiscard]] inline BenchTopics benchTopics(const std::string& prefix, const std::string& bench)
{
    const std::string base = prefix + "/" + bench + "/";
    return {base + "status", base + "frames", base + "tx"};
}
