// The frame batch decoder on what a broker may hand a subscriber: any bytes are refused
// or decoded without reading past them, and a batch it accepts encodes back to
// the same frames.
#include "fleet/framebatch.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DecodedBatch batch = decodeFrameBatch({data, size});
    if (batch.error != BatchError::None) {
        if (!batch.rows.empty())
            std::abort();
        return 0;
    }
    if (batch.rows.size() > MAX_BATCH_FRAMES || size > MAX_BATCH_BYTES)
        std::abort();
    for (const FrameRow& row : batch.rows)
        if (row.dlc > MAX_DLC || row.id > (row.extended() ? ID_MASK : MAX_STANDARD_ID))
            std::abort();
    // Encoded again and decoded, the same frames come back.
    std::vector<uint8_t> again;
    encodeFrameBatch(batch.header, batch.rows, again);
    const DecodedBatch back = decodeFrameBatch(again);
    if (back.error != BatchError::None || back.rows.size() != batch.rows.size() ||
        back.header.sequence != batch.header.sequence || back.header.session != batch.header.session)
        std::abort();
    for (size_t i = 0; i < back.rows.size(); ++i) {
        const FrameRow& a = batch.rows[i];
        const FrameRow& b = back.rows[i];
        // Times before the first frame's are written as the first frame's.
        const uint64_t time = a.hostMicros < batch.rows[0].hostMicros ? batch.rows[0].hostMicros : a.hostMicros;
        if (a.id != b.id || a.flags != b.flags || a.dlc != b.dlc || a.outgoing != b.outgoing ||
            b.hostMicros != time || std::memcmp(a.data, b.data, a.remote() ? 0 : a.dlc) != 0)
            std::abort();
    }
    return 0;
}
