/*
 * Builds the rows from a fixed seed and a fixed start time, so the same count gives the same
 * capture on each run.
 */
#include "bench/benchrows.h"

#include <random>

// A bus as the receive benchmarks see it: 2,000 identifiers, three standard to
// one extended, one remote frame in sixteen, 0 to 8 bytes, 100 us apart.
FrameSnapshot makeBenchRows(size_t count)
{
    std::mt19937 random(7);
    std::vector<uint32_t> ids(2000);
    // Setting 0x800 lifts an extended identifier out of the 11-bit standard range. The kind
    // follows from the slot, so the flags below must use the same test on which.
    for (size_t i = 0; i < ids.size(); ++i)
        ids[i] = i % 4 == 3 ? (random() & ID_MASK) | 0x800 : random() & MAX_STANDARD_ID;
    FrameStore store;
    std::vector<FrameRow> chunk;
    chunk.reserve(65536);
    const uint64_t start = 1'700'000'000'000'000;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = random();
        FrameRow row{};
        const size_t which = r % ids.size();
        row.id = ids[which];
        row.flags = static_cast<uint8_t>((which % 4 == 3 ? FRAME_EXTENDED : 0) | ((r >> 12) % 16 == 0 ? FRAME_REMOTE : 0));
        row.dlc = static_cast<uint8_t>((r >> 16) % 9);
        for (int b = 0; b < 8; ++b)
            row.data[b] = static_cast<uint8_t>(random());
        row.hostMicros = start + i * 100;
        row.outgoing = (r >> 24) % 10 == 0;
        chunk.push_back(row);
        // clear() keeps the capacity, so the next chunk fills to the same size without allocating
        // again.
        if (chunk.size() == chunk.capacity()) {
            store.append(chunk.data(), chunk.size());
            chunk.clear();
        }
    }
    store.append(chunk.data(), chunk.size());
    return store.snapshot();
}
