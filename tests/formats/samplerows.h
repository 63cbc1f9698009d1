// A table of rows that covers what the formats must keep: both identifier
// widths, remote frames with and without a length, every length, both
// directions, an adapter counter that wraps.
#pragma once

#include "monitor/capturetimeline.h"
#include "monitor/framestore.h"

#include <cstring>
#include <vector>

inline constexpr uint64_t SAMPLE_START = 1'700'000'000'123'000;  // a whole millisecond

inline std::vector<FrameRow> sampleRows(size_t count = 0)
{
    struct Sample {
        uint32_t id;
        uint8_t flags;
        uint8_t dlc;
        const char* data;
        bool outgoing;
        bool hasStamp;
        uint16_t stamp;
        uint64_t micros;  // after SAMPLE_START
    };
    static const Sample SAMPLES[] = {
        {0x000, 0, 0, "", false, false, 0, 0},
        {0x7FF, 0, 1, "\xAA", true, false, 0, 1},
        {0x1FFFFFFF, FRAME_EXTENDED, 2, "\x01\x02", false, false, 0, 1000},
        {0x123, 0, 3, "\x11\x22\x33", true, false, 0, 1001},
        {0x5, FRAME_EXTENDED, 4, "\xDE\xAD\xBE\xEF", false, false, 0, 2500},
        {0x100, 0, 5, "\x01\x02\x03\x04\x05", false, false, 0, 3000},
        {0x101, FRAME_EXTENDED, 6, "\x01\x02\x03\x04\x05\x06", true, false, 0, 4000},
        {0x102, 0, 7, "\x01\x02\x03\x04\x05\x06\x07", false, false, 0, 5000},
        {0x103, FRAME_EXTENDED, 8, "\x01\x02\x03\x04\x05\x06\x07\x08", true, false, 0, 6000},
        {0x123, FRAME_REMOTE, 3, "", false, false, 0, 7000},
        {0x800, FRAME_EXTENDED | FRAME_REMOTE, 0, "", true, false, 0, 8000},
        {0x7FF, FRAME_REMOTE, 8, "", true, false, 0, 9000},
        {0x300, 0, 1, "\x01", false, true, 59990, 20000},
        {0x300, 0, 1, "\x02", false, true, 10, 60000},
        {0x301, 0, 8, "\xFF\x00\xFF\x00\xFF\x00\xFF\x00", false, false, 0, 3'600'000'000},
    };
    std::vector<FrameRow> rows;
    const size_t total = count ? count : std::size(SAMPLES);
    for (size_t i = 0; i < total; ++i) {
        const Sample& s = SAMPLES[i % std::size(SAMPLES)];
        FrameRow row{};
        row.id = s.id;
        row.flags = s.flags;
        row.dlc = s.dlc;
        // Data frames' literals hold dlc bytes, zero bytes among them; remote frames' none.
        if (!(s.flags & FRAME_REMOTE))
            std::memcpy(row.data, s.data, s.dlc);
        row.outgoing = s.outgoing;
        row.hasStamp = s.hasStamp;
        row.stamp = s.stamp;
        row.hostMicros = SAMPLE_START + s.micros + (i / std::size(SAMPLES)) * 4'000'000'000ull;
        rows.push_back(row);
    }
    return rows;
}

inline FrameSnapshot snapshotOf(const std::vector<FrameRow>& rows)
{
    FrameStore store;
    store.append(rows.data(), rows.size());
    return store.snapshot();
}

// The rows as the time-keeping formats give them back: at their export times,
// without adapter stamps or ASCII marks.
inline std::vector<FrameRow> asWritten(const std::vector<FrameRow>& rows)
{
    std::vector<FrameRow> out;
    CaptureTimeline timeline;
    for (FrameRow row : rows) {
        row.hostMicros = timeline.next(row);
        row.hasStamp = false;
        row.stamp = 0;
        row.ascii = false;
        out.push_back(row);
    }
    return out;
}
