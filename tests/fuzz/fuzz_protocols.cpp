// Feeds random frame streams to the protocol reassemblers through the transactions
// consumer. Each 12-byte record is one frame; its identifier is steered towards
// the ones that carry ISO-TP and J1939 transport so the fuzzer reaches them often.
// Besides the sanitizers it checks that open messages stay within the limits, that
// the transaction list does, and that every timeout fires once the bus goes quiet.
#include "protocols/transactionlog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

constexpr uint32_t IDS[] = {
    0x7DF, 0x7E0, 0x7E8, 0x7E1, 0x7E9, 0x654, 0x655, 0x6F1, 0x640,
    0x18DA10F1, 0x18DAF110, 0x18DB33F1, 0x1CECFF00, 0x1CEBFF00, 0x1CEC2010,
    0x1CEC1020, 0x1CEB2010, 0x18EEFF80, 0x18EA00F9, 0x18FECA03,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TransactionLimits limits;
    limits.maxTransactions = 64;
    limits.maxBytes = 64u << 10;
    limits.maxListedRuns = 32;
    limits.isoTp.maxStreams = 8;
    limits.isoTp.maxBufferedBytes = 16u << 10;
    limits.j1939.maxSessions = 8;
    TransactionLog log(limits);
    if (size > 0 && (data[0] & 1))
        log.addressing().addPair({0x6F1, 0x640, false, true, 0x40, 0xF1});

    uint64_t now = 1'700'000'000'000'000;
    std::vector<FrameRow> batch;
    for (size_t at = 1; at + 12 <= size; at += 12) {
        const uint8_t* r = data + at;
        CanFrame frame{};
        const uint32_t pick = r[0];
        frame.id = pick < 200 ? IDS[pick % (sizeof IDS / sizeof IDS[0])]
                              : ((uint32_t(r[1]) << 8 | r[2]) & (pick & 1 ? ID_MASK : MAX_STANDARD_ID));
        frame.flags = frame.id > MAX_STANDARD_ID || (pick >= 200 && (pick & 1)) ? FRAME_EXTENDED : 0;
        if (pick >= 250)
            frame.flags |= FRAME_REMOTE;
        frame.dlc = r[3] % 9;
        for (int i = 0; i < 8; ++i)
            frame.data[i] = r[4 + i];
        // Gaps from none to a few seconds, so every timeout can be reached.
        now += (uint64_t(r[1]) * r[2]) % 2'500'000;
        batch.push_back(makeFrameRow(frame, Direction::Incoming, false, false, now));
        if (r[3] >= 0xF0) {
            log.onBusFrames(batch);
            log.onListedFrames(batch);
            batch.clear();
        }
        check(log.size() <= limits.maxTransactions);
        check(log.openStreams() <= limits.isoTp.maxStreams + limits.j1939.maxSessions);
    }
    log.onBusFrames(batch);
    log.expire(now + 60'000'000);
    check(log.openStreams() == 0);
    check(log.heapBytes() <= limits.maxBytes || log.size() == 1);
    for (size_t i = 0; i < log.size(); ++i) {
        const Transaction& t = log.at(i);
        check(!t.frames.empty());
        check(t.payload.size() <= 4095);
        (void)log.listedRows(t);
    }
    return 0;
}
