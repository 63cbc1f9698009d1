// When the serial driver says the bytes of a read arrived: its reader thread notes the
// moment each read() from the tty returns. A pseudo-terminal stands in for the adapter.
#include "test_pseudoterminal.h"
#include "test_serial_sysfs.h"

#include "drivers/serial/d2xxexports.h"

#include <QTest>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// These tests write bytes into the master end of a pseudo-terminal, read them back through the
// driver's FT_ calls, and check the arrival times that ZT_GetRxTimes gives for the last read. init
// joins the parts: a fake tree lists one adapter with this serial, its device node links to the
// terminal's slave end, and the driver opens it by serial. The times come as runs, each with an
// offset into the read and a moment. Tests take their own clock readings around a write and expect
// the run's moment to lie between them.
constexpr const char* SERIAL = "A1B2C3";

// The results are compared directly with the driver's run.micros, so both have to count
// microseconds on the same steady clock.
uint64_t steadyMicros()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// A failed call gives the largest DWORD, which no test expects as a count, so the waits on it fail
// instead of passing by chance.
DWORD queued(FT_HANDLE handle)
{
    DWORD count = 0;
    return FT_GetQueueStatus(handle, &count) == FT_OK ? count : DWORD(-1);
}

// Gives the runs of the last read, cut to the number the driver reported. A failed call, or a
// count larger than the array, gives one made-up entry instead of an empty list, because
// purgeForgetsTimes takes an empty list as a correct result.
std::vector<ZT_RX_TIME> readTimes(FT_HANDLE handle)
{
    std::vector<ZT_RX_TIME> times(ZT_MAX_RX_TIMES);
    DWORD count = 0;
    if (ZT_GetRxTimes(handle, times.data(), DWORD(times.size()), &count) != FT_OK || count > times.size())
        return {ZT_RX_TIME{~DWORD(0), 0, 0}};
    times.resize(count);
    return times;
}

// What the adapter sent in one write, and the window in which it must have arrived:
// from just before the write to when the host saw it queued.
struct Sent {
    qsizetype begin = 0;  // in the stream
    // One past the last byte. With writes "F00\r" and "V1013\r" the ranges are 0 to 4 and 4 to 10.
    qsizetype end = 0;
    uint64_t writtenAt = 0;
    uint64_t seenAt = 0;
};

}  // namespace

class TestSerialRxTimes final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void runsFollowTheWrites_data();
    void runsFollowTheWrites();
    void readWaitingForTheRestTimesBoth();
    void purgeForgetsTimes();
    void badArguments();

private:
    // A short write counts as a failure, since the tests work out offsets from the full length of
    // what they send.
    [[nodiscard]] bool send(const QByteArray& bytes) const
    {
        return ::write(m_pty->master(), bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    std::unique_ptr<FakeSysfs> m_tree;
    std::unique_ptr<PseudoTerminal> m_pty;
    // Null means there is nothing for cleanup to close.
    FT_HANDLE m_handle = nullptr;
};

void TestSerialRxTimes::init()
{
    // A value set in the shell that runs the tests would otherwise be inherited.
    qunsetenv("ZENTARO_SERIAL_BAUD");
    m_tree = std::make_unique<FakeSysfs>();
    m_pty = std::make_unique<PseudoTerminal>();
    QVERIFY(m_tree->isValid());
    QVERIFY(m_pty->isValid());
    m_tree->addUsbTty("ttyUSB0", "1-1", QByteArray(SERIAL) + "\n");
    // Opening ttyUSB0 under the fake dev root therefore opens the slave end, and what send writes
    // to the master arrives there.
    m_tree->addDevLink("ttyUSB0", m_pty->slavePath());
    // The roots have to be exported before FT_OpenEx, which takes a serial and no paths.
    m_tree->exportRoots();
    QCOMPARE(FT_OpenEx(const_cast<char*>(SERIAL), FT_OPEN_BY_SERIAL_NUMBER, &m_handle), FT_OK);
    // With a read timeout of 0, a read that finds nothing comes back with no bytes, as the end of
    // purgeForgetsTimes needs. The test that has to wait sets its own timeout.
    QCOMPARE(FT_SetTimeouts(m_handle, 0, 1000), FT_OK);
}

void TestSerialRxTimes::cleanup()
{
    // The handle is closed before the terminal and the tree go, because the driver's reader thread
    // is still using the slave end until then.
    if (m_handle != nullptr)
        (void)FT_Close(m_handle);
    m_handle = nullptr;
    m_pty.reset();
    m_tree.reset();
}

void TestSerialRxTimes::runsFollowTheWrites_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QList<int>>("reads");  // sizes; the last read's times are checked

    QTest::newRow("one line") << QList<QByteArray>{"t1230\r"} << QList<int>{6};
    QTest::newRow("lines apart") << QList<QByteArray>{"t1232AABB\r", "t12380011223344556677\r", "\r"}
                                 << QList<int>{33};
    QTest::newRow("a line in pieces") << QList<QByteArray>{"t12", "32AA", "BB\r"} << QList<int>{10};
    // The last read covers stream bytes 2 to 10. It takes the last two bytes of the first write
    // and all of the second, so runs must start at offsets 0 and 2.
    QTest::newRow("read ends inside a write") << QList<QByteArray>{"F00\r", "V1013\r"} << QList<int>{2, 8};
    // The last read covers bytes 4 to 16 and must not count the first write, which ends at 4. Runs
    // must start at offsets 0 and 6.
    QTest::newRow("read ends on a write's end") << QList<QByteArray>{"F00\r", "V1013\r", "N7701\r"}
                                                << QList<int>{4, 12};
}

void TestSerialRxTimes::runsFollowTheWrites()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<int>, reads);

    std::vector<Sent> sent;
    qsizetype total = 0;
    for (const QByteArray& bytes : writes) {
        // The clock is read before the bytes are sent, so the window cannot open too late. seenAt
        // is filled in once they are queued.
        Sent one{total, total + bytes.size(), steadyMicros(), 0};
        QVERIFY(send(bytes));
        total += bytes.size();
        // Waiting for the running total keeps the writes apart: the next one is sent only after
        // the driver has taken this one in.
        QTRY_COMPARE(queued(m_handle), DWORD(total));
        one.seenAt = steadyMicros();
        sent.push_back(one);
    }

    qsizetype readBegin = 0;
    qsizetype readEnd = 0;
    for (const int size : reads) {
        QByteArray buffer(size, '\0');
        DWORD got = 0;
        QCOMPARE(FT_Read(m_handle, buffer.data(), DWORD(size), &got), FT_OK);
        QCOMPARE(int(got), size);
        // After the loop the two bounds describe the last read alone, which is the one the driver
        // reports times for.
        readBegin = readEnd;
        readEnd += size;
    }

    // Every write that the read reaches starts a run of its own (the tty may cut a write
    // in two, never join two), and each run's time lies within its write's window.
    const std::vector<ZT_RX_TIME> runs = readTimes(m_handle);
    QVERIFY(!runs.empty());
    QCOMPARE(runs.front().offset, DWORD(0));
    std::vector<DWORD> starts;
    for (const Sent& one : sent) {
        // Keeps the writes that overlap the read. One that began before it counts from offset 0,
        // as its earlier bytes went to the previous read.
        if (one.end > readBegin && one.begin < readEnd)
            starts.push_back(DWORD(std::max(one.begin, readBegin) - readBegin));
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        const ZT_RX_TIME& run = runs[i];
        QCOMPARE(run.reserved, DWORD(0));
        if (i > 0)
            QVERIFY(run.offset > runs[i - 1].offset);
        QVERIFY(run.offset < DWORD(readEnd - readBegin));
        // The writes are in stream order, so the first one that ends after the run's byte is the
        // one that holds it. With a read from 2, offset 2 is stream byte 4: the write ending at 4
        // is passed over and the next is taken.
        const auto from = std::find_if(sent.begin(), sent.end(), [&](const Sent& one) {
            return one.end > readBegin + qsizetype(run.offset);
        });
        QVERIFY(from != sent.end());
        QVERIFY2(run.micros >= from->writtenAt && run.micros <= from->seenAt,
                 qPrintable(QString("run %1 at %2 outside [%3, %4]")
                                .arg(i)
                                .arg(run.micros)
                                .arg(from->writtenAt)
                                .arg(from->seenAt)));
    }
    // Only the expected starts are looked up. Further runs are allowed, because a write may have
    // arrived in pieces.
    for (const DWORD start : starts) {
        QVERIFY2(std::any_of(runs.begin(), runs.end(), [&](const ZT_RX_TIME& run) { return run.offset == start; }),
                 qPrintable(QString("no run starts at %1").arg(start)));
    }
}

// A read that waits for bytes still to come collects the times of both parts.
void TestSerialRxTimes::readWaitingForTheRestTimesBoth()
{
    // The timeout is far longer than the 50 ms pause, so the read is still waiting when the second
    // part comes.
    QCOMPARE(FT_SetTimeouts(m_handle, 5000, 1000), FT_OK);
    const uint64_t firstAt = steadyMicros();
    QVERIFY(send("t12"));
    QTRY_COMPARE(queued(m_handle), DWORD(3));
    // Taken before the thread starts. sleep_for waits at least the time given, so the second part
    // cannot arrive before restAt plus 50,000 microseconds.
    const uint64_t restAt = steadyMicros();
    std::thread later([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        (void)send("30\r");
    });
    char buffer[6] = {};
    DWORD got = 0;
    QCOMPARE(FT_Read(m_handle, buffer, sizeof buffer, &got), FT_OK);
    const uint64_t readAt = steadyMicros();
    later.join();
    QCOMPARE(QByteArray(buffer, got), QByteArray("t1230\r"));

    const std::vector<ZT_RX_TIME> runs = readTimes(m_handle);
    QCOMPARE(runs.size(), size_t(2));
    QCOMPARE(runs[0].offset, DWORD(0));
    QVERIFY(runs[0].micros >= firstAt && runs[0].micros <= restAt);
    // The second run starts behind the three bytes of "t12".
    QCOMPARE(runs[1].offset, DWORD(3));
    QVERIFY(runs[1].micros >= restAt + 50'000 && runs[1].micros <= readAt);
}

void TestSerialRxTimes::purgeForgetsTimes()
{
    QVERIFY(send("junk"));
    QTRY_COMPARE(queued(m_handle), DWORD(4));
    QCOMPARE(FT_Purge(m_handle, FT_PURGE_RX), FT_OK);
    // Read after the purge, so a time left over from "junk" would be too early for the check
    // below.
    const uint64_t after = steadyMicros();
    QVERIFY(send("\r"));
    QTRY_COMPARE(queued(m_handle), DWORD(1));
    char byte = 0;
    DWORD got = 0;
    QCOMPARE(FT_Read(m_handle, &byte, 1, &got), FT_OK);
    const std::vector<ZT_RX_TIME> runs = readTimes(m_handle);
    QCOMPARE(runs.size(), size_t(1));
    QVERIFY(runs[0].micros >= after);

    // A read that brings nothing has no times.
    QCOMPARE(FT_Read(m_handle, &byte, 1, &got), FT_OK);
    QCOMPARE(got, DWORD(0));
    QVERIFY(readTimes(m_handle).empty());
}

void TestSerialRxTimes::badArguments()
{
    ZT_RX_TIME time{};
    DWORD count = 0;
    QCOMPARE(ZT_GetRxTimes(m_handle, &time, 1, nullptr), FT_INVALID_PARAMETER);
    QCOMPARE(ZT_GetRxTimes(m_handle, nullptr, 1, &count), FT_INVALID_PARAMETER);
    // A null array is accepted only together with a capacity of 0.
    QCOMPARE(ZT_GetRxTimes(m_handle, nullptr, 0, &count), FT_OK);  // only the count
    QCOMPARE(ZT_GetRxTimes(nullptr, &time, 1, &count), FT_INVALID_HANDLE);
    QCOMPARE(FT_Close(m_handle), FT_OK);
    QCOMPARE(ZT_GetRxTimes(m_handle, &time, 1, &count), FT_INVALID_HANDLE);
    // The test has closed the handle itself, and cleanup must not close it a second time.
    m_handle = nullptr;
}

QTEST_GUILESS_MAIN(TestSerialRxTimes)
#include "test_serial_rxtimes.moc"
