/*
 * Turns frame rows into the record laid out in framebatch.h and back. The encoder appends to the
 * caller's buffer and bends rows to fit, capping count, DLC and time offset; the decoder corrects
 * nothing and refuses the whole message at the first mismatch. Both go through the same byte order
 * helpers and WIRE_ bits, so a change of layout has to be made on both sides.
 */
#include "fleet/framebatch.h"

#include <algorithm>
#include <cstring>

namespace {

// Shifts instead of copying memory, so the result does not depend on the machine's byte order: the
// 16-bit value 0x0102 is appended as 02 01.
template <typename T> void put(std::vector<uint8_t>& out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i)));
}

// Checks no bounds: the caller has to know that sizeof(T) bytes are there. Reading bytewise also
// needs no alignment, which the frames, of varying length, do not give.
template <typename T> T get(const uint8_t* at)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<uint64_t>(at[i]) << (8 * i);
    return static_cast<T>(value);
}

DecodedBatch failed(BatchError error)
{
    DecodedBatch batch;
    batch.error = error;
    return batch;
}

} // namespace

// Has to agree with what encodeFrameBatch appends for a row: with DLC 8 a data frame takes 17
// bytes, a remote frame 9.
size_t encodedFrameBytes(const FrameRow& row)
{
    return BATCH_FRAME_BYTES + (row.remote() ? 0 : std::min<size_t>(row.dlc, MAX_DLC));
}

void encodeFrameBatch(const BatchHeader& header, std::span<const FrameRow> rows, std::vector<uint8_t>& out)
{
    // Rows past the limit are left out without a sign to the caller, who has to split longer
    // spans. An empty span still gives a valid batch of 28 bytes.
    const size_t count = std::min(rows.size(), MAX_BATCH_FRAMES);
    const uint64_t base = count > 0 ? rows[0].hostMicros : 0;
    out.insert(out.end(), BATCH_MAGIC, BATCH_MAGIC + 4);
    out.push_back(BATCH_VERSION);
    out.push_back(0);
    put<uint16_t>(out, static_cast<uint16_t>(count));
    put<uint32_t>(out, header.session);
    put<uint64_t>(out, header.sequence);
    put<uint64_t>(out, base);
    for (const FrameRow& row : rows.first(count)) {
        // With base 1000 a row at 1250 gets 250; one at 990 gets 0 instead of wrapping round to a
        // huge offset. Offsets stop at the 32-bit maximum, about 71 minutes.
        const uint64_t offset = row.hostMicros > base ? row.hostMicros - base : 0;
        put<uint32_t>(out, static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX)));
        // Masked first, so that stray high bits in row.id cannot pass for the flags added below.
        uint32_t id = row.id & ID_MASK;
        id |= row.extended() ? WIRE_EXTENDED : 0;
        id |= row.remote() ? WIRE_REMOTE : 0;
        id |= row.outgoing ? WIRE_SENT : 0;
        put<uint32_t>(out, id);
        const uint8_t dlc = std::min(row.dlc, MAX_DLC);
        out.push_back(dlc);
        if (!row.remote())
            out.insert(out.end(), row.data, row.data + dlc);
    }
}

DecodedBatch decodeFrameBatch(std::span<const uint8_t> bytes)
{
    if (bytes.size() > MAX_BATCH_BYTES)
        return failed(BatchError::TooLarge);
    if (bytes.size() < 4 || std::memcmp(bytes.data(), BATCH_MAGIC, 4) != 0)
        return failed(BatchError::NotABatch);
    // A version this reader does not know is said as such, however short the rest.
    if ((bytes.size() > 4 && bytes[4] != BATCH_VERSION) || (bytes.size() > 5 && bytes[5] != 0))
        return failed(BatchError::WrongVersion);
    if (bytes.size() < BATCH_HEADER_BYTES)
        return failed(BatchError::Truncated);
    const uint8_t* at = bytes.data();
    const size_t count = get<uint16_t>(at + 6);
    if (count > MAX_BATCH_FRAMES)
        return failed(BatchError::TooManyFrames);
    // Each frame needs at least 9 bytes, so a count of 100 with fewer than 900 bytes behind the
    // header ends here, before reserve() allocates for it.
    if (count * BATCH_FRAME_BYTES > bytes.size() - BATCH_HEADER_BYTES)
        return failed(BatchError::Truncated);
    DecodedBatch batch;
    batch.header.session = get<uint32_t>(at + 8);
    batch.header.sequence = get<uint64_t>(at + 12);
    const uint64_t base = get<uint64_t>(at + 20);
    // Beyond what a row holds is past any real clock.
    constexpr uint64_t LAST_TIME = MAX_HOST_MICROS;
    // A base near the top of 64 bits could wrap round in base + offset below and pass as an early
    // time. A batch without frames has its time checked only here.
    if (base >= LAST_TIME)
        return failed(BatchError::BadFrame);
    batch.rows.reserve(count);
    size_t pos = BATCH_HEADER_BYTES;
    for (size_t i = 0; i < count; ++i) {
        // The check before the loop left out the data bytes, so each frame is measured again. pos
        // never passes the end, which keeps the unsigned subtraction from wrapping.
        if (bytes.size() - pos < BATCH_FRAME_BYTES)
            return failed(BatchError::Truncated);
        const uint32_t offset = get<uint32_t>(at + pos);
        const uint32_t id = get<uint32_t>(at + pos + 4);
        const uint8_t dlc = at[pos + 8];
        pos += BATCH_FRAME_BYTES;
        const bool extended = id & WIRE_EXTENDED;
        const bool remote = id & WIRE_REMOTE;
        const uint32_t number = id & ~(WIRE_EXTENDED | WIRE_REMOTE | WIRE_SENT);
        if (dlc > MAX_DLC || number > (extended ? ID_MASK : MAX_STANDARD_ID) || base + offset >= LAST_TIME)
            return failed(BatchError::BadFrame);
        // A remote frame keeps its DLC in the row although no data follows it.
        const size_t dataBytes = remote ? 0 : dlc;
        if (bytes.size() - pos < dataBytes)
            return failed(BatchError::Truncated);
        FrameRow row{};
        row.id = number;
        row.flags = static_cast<uint8_t>((extended ? FRAME_EXTENDED : 0) | (remote ? FRAME_REMOTE : 0));
        row.dlc = dlc;
        std::memcpy(row.data, at + pos, dataBytes);
        pos += dataBytes;
        row.hostMicros = base + offset;
        row.outgoing = (id & WIRE_SENT) ? 1 : 0;
        batch.rows.push_back(row);
    }
    if (pos != bytes.size())
        return failed(BatchError::TrailingBytes);
    return batch;
}

const char* batchErrorText(BatchError error)
{
    // Without a default a compiler can warn when a new BatchError has no text; the return at the
    // end serves values outside the enum.
    switch (error) {
    case BatchError::None: return "no error";
    case BatchError::TooLarge: return "message too large";
    case BatchError::NotABatch: return "not a frame batch";
    case BatchError::WrongVersion: return "unknown batch version";
    case BatchError::TooManyFrames: return "too many frames claimed";
    case BatchError::Truncated: return "truncated batch";
    case BatchError::BadFrame: return "malformed frame";
    case BatchError::TrailingBytes: return "bytes after the last frame";
    }
    return "unknown error";
}
