// When the simulated driver says the bytes of a read arrived: the moment its adapter
// sent each answer and frame line, to the microsecond of its bus.
#include "drivers/sim/d2xxexports.h"
#include "drivers/sim/simcontrol.h"

#include <QtTest>

#include <chrono>
#include <map>
#include <vector>

namespace {

// Only a failing wait lasts this long; a wait whose condition comes true ends at once.
constexpr int kGenerousMs = 10'000;

// The tests compare these readings directly with the driver's times, so both must count
// microseconds from the same steady_clock epoch.
uint64_t steadyMicros()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

struct TimedLine {
    QByteArray text;  // without its carriage return
    uint64_t micros;  // when its carriage return arrived
};

// Reads what is queued and cuts it into lines, each at its carriage return's time.
class Reader final {
public:
    explicit Reader(FT_HANDLE handle) : m_handle(handle) {}

    // Takes at most atMost queued bytes and then the arrival times of that same read. An empty
    // queue is a success that adds no lines; false means that a driver call failed or that the
    // times do not fit the bytes.
    bool readQueued(DWORD atMost = 1 << 20)
    {
        DWORD waiting = 0;
        if (FT_GetQueueStatus(m_handle, &waiting) != FT_OK)
            return false;
        // Asking for no more than is queued leaves the read no need to wait for bytes still to
        // come.
        QByteArray bytes(qsizetype(std::min(waiting, atMost)), '\0');
        DWORD got = 0;
        if (FT_Read(m_handle, bytes.data(), DWORD(bytes.size()), &got) != FT_OK)
            return false;
        // The times describe the latest read, so they must be fetched before the next one.
        std::vector<ZT_RX_TIME> runs(ZT_MAX_RX_TIMES);
        DWORD count = 0;
        if (ZT_GetRxTimes(m_handle, runs.data(), DWORD(runs.size()), &count) != FT_OK)
            return false;
        // Bytes and runs come together or not at all, and the first run must start at byte 0, or
        // the leading bytes would have no time.
        if ((got == 0) != (count == 0) || (count > 0 && runs[0].offset != 0))
            return false;
        size_t run = 0;
        for (DWORD i = 0; i < got; ++i) {
            // A run holds from its offset up to the next one's. With offsets 0 and 6, byte 5 takes
            // the time of run 0 and byte 6 that of run 1. As i only grows, run never has to go
            // back.
            while (run + 1 < count && runs[run + 1].offset <= i)
                ++run;
            if (bytes[i] == '\r') {
                // The time is that of the carriage return's run, even where the line's first bytes
                // came in an earlier run or read.
                lines.push_back({m_partial, runs[run].micros});
                m_partial.clear();
            } else {
                m_partial += bytes[i];
            }
        }
        return true;
    }

    // Polls until done() holds, and asks it only after a successful read. A failing read counts as
    // not done yet, so a lasting failure shows up as a timeout. Lines pile up over the polls, so
    // done() sees everything read so far.
    bool readUntil(const std::function<bool()>& done)
    {
        return QTest::qWaitFor([&] { return readQueued() && done(); }, kGenerousMs);
    }

    std::vector<TimedLine> lines;

private:
    // Borrowed: the tests open and close it themselves.
    FT_HANDLE m_handle;
    // The start of a line whose carriage return has not been read yet; it must outlive the read
    // for the next one to finish the line.
    QByteArray m_partial;
};

// Gives null when the adapter cannot be opened, so each test checks the handle before using it.
FT_HANDLE openAdapter()
{
    FT_HANDLE handle = nullptr;
    return FT_OpenEx(const_cast<char*>("ZT4A7701"), FT_OPEN_BY_SERIAL_NUMBER, &handle) == FT_OK ? handle : nullptr;
}

// Takes the bytes by value because FT_Write wants a pointer to non-const data. A partial write
// counts as a failure.
bool write(FT_HANDLE handle, QByteArray bytes)
{
    DWORD written = 0;
    return FT_Write(handle, bytes.data(), DWORD(bytes.size()), &written) == FT_OK && written == DWORD(bytes.size());
}

}  // namespace

class TestSimRxTimes final : public QObject {
    Q_OBJECT

private slots:
    // The simulator's settings outlive a test: without this, the 40 ms reply delay set in one test
    // would carry over to the next. It runs before every data row too.
    void init() { zsim_reset(); }
    void cleanupTestCase() { zsim_reset(); }

    // The periodic nodes start 1, 3 and 5 ms after the channel opens and repeat every 10,
    // 100 and 50 ms: their lines, and the acknowledgement of the open, carry exactly that.
    void framesCarryTheirBusTimes_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<uint64_t>("firstAfterOpen");
        QTest::addColumn<uint64_t>("period");
        // The id is matched as the start of a frame's line: t and three hex digits for a standard
        // identifier, T and eight for an extended one.
        QTest::newRow("0x100 every 10 ms") << QByteArray("t100") << uint64_t(1'000) << uint64_t(10'000);
        QTest::newRow("0x2A5 every 100 ms") << QByteArray("t2A5") << uint64_t(3'000) << uint64_t(100'000);
        QTest::newRow("0x18FEF100 every 50 ms") << QByteArray("T18FEF100") << uint64_t(5'000) << uint64_t(50'000);
    }
    void framesCarryTheirBusTimes()
    {
        QFETCH(QByteArray, id);
        QFETCH(uint64_t, firstAfterOpen);
        QFETCH(uint64_t, period);
        FT_HANDLE handle = openAdapter();
        QVERIFY(handle);
        Reader reader(handle);
        QVERIFY(write(handle, "S6\r"));
        // This answer must be read before the channel is opened, so that it is lines[0] and the
        // answer to the open is lines[1].
        QVERIFY(reader.readUntil([&] { return reader.lines.size() == 1; }));
        const uint64_t beforeOpen = steadyMicros();
        QVERIFY(write(handle, "O\r"));
        const uint64_t afterOpen = steadyMicros();
        std::vector<uint64_t> times;
        QVERIFY(reader.readUntil([&] {
            // The condition runs again after each read and goes over all lines, so without
            // clearing it would count the earlier ones twice.
            times.clear();
            for (const TimedLine& line : reader.lines) {
                if (line.text.startsWith(id))
                    times.push_back(line.micros);
            }
            // Three times give two gaps to compare with the period.
            return times.size() >= 3;
        }));
        QCOMPARE(FT_Close(handle), FT_OK);

        const TimedLine& opened = reader.lines[1];
        // The acknowledgement is a bare carriage return, hence a line without text.
        QCOMPARE(opened.text, QByteArray());
        QVERIFY(opened.micros >= beforeOpen && opened.micros <= afterOpen);
        // Both times come from the driver, so the difference can be compared exactly, however late
        // this process got round to reading.
        QCOMPARE(times[0] - opened.micros, firstAfterOpen);
        // For 0x100 the first three lines lie 1,000, 11,000 and 21,000 us after the open.
        for (size_t i = 1; i < times.size(); ++i)
            QCOMPARE(times[i] - times[i - 1], period);
    }

    // A line cut by the end of a read keeps its time in the next.
    void lineAcrossReadsKeepsItsTime()
    {
        FT_HANDLE handle = openAdapter();
        QVERIFY(handle);
        Reader whole(handle);
        const uint64_t before = steadyMicros();
        zsim_inject("V1013\r", 6);
        const uint64_t after = steadyMicros();
        // Takes "V10", which has no carriage return, so no line is complete; the next read brings
        // the rest.
        QVERIFY(whole.readQueued(3));
        QVERIFY(whole.lines.empty());
        QVERIFY(whole.readQueued());
        QCOMPARE(whole.lines.size(), size_t(1));
        QCOMPARE(whole.lines[0].text, QByteArray("V1013"));
        // The time must be that of the injection, not of either read.
        QVERIFY(whole.lines[0].micros >= before && whole.lines[0].micros <= after);
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    // An answer counts from when the command was written, plus the adapter's delay.
    void answersCarryTheirDelay()
    {
        zsim_set_reply_delay_ms(40);
        zsim_set_traffic(0);
        FT_HANDLE handle = openAdapter();
        QVERIFY(handle);
        Reader reader(handle);
        const uint64_t before = steadyMicros();
        // Both commands go out in one write, so their delays count from the same moment and the
        // two answers must carry equal times.
        QVERIFY(write(handle, "V\rN\r"));
        const uint64_t after = steadyMicros();
        QVERIFY(reader.readUntil([&] { return reader.lines.size() == 2; }));
        QCOMPARE(FT_Close(handle), FT_OK);
        for (const TimedLine& line : reader.lines) {
            // The write happened somewhere between the two readings, so each answer lies between
            // those readings moved on by 40,000 us.
            QVERIFY(line.micros >= before + 40'000);
            QVERIFY(line.micros <= after + 40'000);
        }
        QCOMPARE(reader.lines[0].micros, reader.lines[1].micros);
    }

    void nothingReadHasNoTimes()
    {
        FT_HANDLE handle = openAdapter();
        QVERIFY(handle);
        QCOMPARE(FT_SetTimeouts(handle, 0, 0), FT_OK);
        zsim_inject("\r", 1);
        char byte = 0;
        DWORD got = 0;
        QCOMPARE(FT_Read(handle, &byte, 1, &got), FT_OK);
        ZT_RX_TIME time{};
        DWORD count = 0;
        QCOMPARE(ZT_GetRxTimes(handle, &time, 1, &count), FT_OK);
        QCOMPARE(count, DWORD(1));
        // The queue is empty now: the read succeeds with no bytes, and its empty list of times
        // replaces the one before.
        QCOMPARE(FT_Read(handle, &byte, 1, &got), FT_OK);
        QCOMPARE(got, DWORD(0));
        QCOMPARE(ZT_GetRxTimes(handle, &time, 1, &count), FT_OK);
        QCOMPARE(count, DWORD(0));

        // Tested while the handle is still open, so that the error can only come from the null
        // pointer.
        QCOMPARE(ZT_GetRxTimes(handle, &time, 1, nullptr), FT_INVALID_PARAMETER);
        QCOMPARE(ZT_GetRxTimes(handle, nullptr, 1, &count), FT_INVALID_PARAMETER);
        QCOMPARE(FT_Close(handle), FT_OK);
        QCOMPARE(ZT_GetRxTimes(handle, &time, 1, &count), FT_INVALID_HANDLE);
    }
};

// The waits need an event loop but no window, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestSimRxTimes)
#include "test_sim_rxtimes.moc"
