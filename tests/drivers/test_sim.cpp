// libzentaro-sim through its D2XX entry points and its control API, as the link and the
// window tests use it.
#include "drivers/sim/d2xxexports.h"
#include "drivers/sim/simcontrol.h"

#include <QtTest>

#include <dlfcn.h>

namespace {

// These tests drive the simulated adapter from both sides. The FT_ calls act as the host, opening
// a device, writing commands and reading answers, while the zsim_ calls choose the devices, shape
// the traffic and faults, and report what the simulator saw. Its state is shared by the whole
// process, so init resets it before every test. Within a test, the zsim_ settings come before the
// commands they are meant to affect. An accepted command is answered with "\r" and a refused one
// with "\a".
constexpr int kGenerousMs = 10'000;

// A failed open gives null whatever the status was, so tests can simply check the handle.
FT_HANDLE openSerial(const char* serial)
{
    FT_HANDLE handle = nullptr;
    const FT_STATUS status = FT_OpenEx(const_cast<char*>(serial), FT_OPEN_BY_SERIAL_NUMBER, &handle);
    return status == FT_OK ? handle : nullptr;
}

// A failed call counts as nothing queued, so a wait on it runs to its timeout instead of
// succeeding.
DWORD queued(FT_HANDLE handle)
{
    DWORD n = 0;
    return FT_GetQueueStatus(handle, &n) == FT_OK ? n : 0;
}

// Asks for exactly what is queued, so the read has no reason to wait for its timeout; bytes that
// come later are left for the next call. On failure it gives a text that no test expects, which
// then shows up in the failed comparison.
QByteArray readQueued(FT_HANDLE handle)
{
    QByteArray bytes(qsizetype(queued(handle)), '\0');
    DWORD got = 0;
    if (FT_Read(handle, bytes.data(), DWORD(bytes.size()), &got) != FT_OK)
        return "<read failed>";
    bytes.truncate(qsizetype(got));
    return bytes;
}

// The bytes are taken by value because FT_Write wants a pointer to non-const data. Success means
// that the whole length was accepted.
bool write(FT_HANDLE handle, QByteArray bytes)
{
    DWORD written = 0;
    return FT_Write(handle, bytes.data(), DWORD(bytes.size()), &written) == FT_OK
           && written == DWORD(bytes.size());
}

// Writes a command and reads what answers it, as the host's reply wait does.
QByteArray command(FT_HANDLE handle, const QByteArray& bytes)
{
    if (!write(handle, bytes))
        return "<write failed>";
    // The wait ends with the first queued byte and the read takes only what is there by then. This
    // suits answers that are queued whole; with traffic running, frames may be mixed in.
    if (!QTest::qWaitFor([&] { return queued(handle) > 0; }, kGenerousMs))
        return "<no answer>";
    return readQueued(handle);
}

// Splits at "\r" and counts the pieces that start with t, T, r or R. For "\rt1230\rF00\r" the
// pieces are an empty one, "t1230", "F00" and another empty one, so the count is 1. The empty
// pieces have to be skipped before front() is called.
int frameLineCount(const QByteArray& stream)
{
    int count = 0;
    for (const QByteArray& line : stream.split('\r'))
        count += !line.isEmpty() && QByteArray("tTrR").contains(line.front());
    return count;
}

}  // namespace

class TestSim final : public QObject {
    Q_OBJECT

private slots:
    void init() { zsim_reset(); }
    void cleanupTestCase() { zsim_reset(); }

    void defaultDevices()
    {
        DWORD count = 0;
        QCOMPARE(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
        QCOMPARE(count, DWORD(2));
        char serial[FT_SERIAL_BUFFER] = {};
        const DWORD byIndex = FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER;
        // When listing by index, the first argument carries the index itself in place of an
        // address, so index 0 is passed as a null pointer.
        QCOMPARE(FT_ListDevices(reinterpret_cast<void*>(uintptr_t(0)), serial, byIndex), FT_OK);
        QCOMPARE(QByteArray(serial), QByteArray("ZT4A7701"));
        QCOMPARE(FT_ListDevices(reinterpret_cast<void*>(uintptr_t(1)), serial, byIndex), FT_OK);
        QCOMPARE(QByteArray(serial), QByteArray("ZT4A7702"));
        // Listing the devices must not open one.
        QVERIFY(!zsim_is_open());
        QVERIFY(!zsim_channel_open());
    }

    void listDevices_data()
    {
        QTest::addColumn<QList<QByteArray>>("serials");  // a null entry: serial unreadable
        QTest::newRow("none") << QList<QByteArray>{};
        QTest::newRow("second unreadable") << QList<QByteArray>{"ZT4A7701", QByteArray()};
        QTest::newRow("first unreadable") << QList<QByteArray>{QByteArray(), "ZT4A7702", "A"};
        QTest::newRow("longest serial") << QList<QByteArray>{QByteArray(31, 'S')};
        QTest::newRow("serial cut to 31") << QList<QByteArray>{QByteArray(40, 'L')};
    }

    void listDevices()
    {
        QFETCH(QList<QByteArray>, serials);
        std::vector<const char*> pointers;
        // The pointers refer to the bytes held by serials, which lives until the test ends. A null
        // pointer stands for a device whose serial cannot be read.
        for (const QByteArray& serial : serials)
            pointers.push_back(serial.isNull() ? nullptr : serial.constData());
        zsim_set_devices(pointers.data(), int(pointers.size()));

        // Starts at a wrong value, so that the row without devices shows that 0 was really
        // written.
        DWORD count = 99;
        QCOMPARE(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
        QCOMPARE(count, DWORD(serials.size()));
        const DWORD byIndex = FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER;
        for (qsizetype i = 0; i < serials.size(); ++i) {
            char buffer[FT_SERIAL_BUFFER + 8];
            // The filling makes both faults visible: a missing terminator, and a write into the 8
            // spare bytes behind the allowed length.
            std::memset(buffer, 'x', sizeof buffer);
            const FT_STATUS status = FT_ListDevices(reinterpret_cast<void*>(uintptr_t(i)), buffer, byIndex);
            // An unreadable device is still counted and keeps its index, so the devices after it
            // do not move up.
            if (serials[i].isNull()) {
                QVERIFY(status != FT_OK);
                continue;
            }
            QCOMPARE(status, FT_OK);
            // 40 letters come back as 31 plus the terminator, while a serial of exactly 31 fits
            // uncut.
            QCOMPARE(QByteArray(buffer), serials[i].left(FT_SERIAL_BUFFER - 1));
            QCOMPARE(buffer[FT_SERIAL_BUFFER], 'x');  // never past the 32 bytes
        }
        char buffer[FT_SERIAL_BUFFER];
        // The first index past the end. In the row without devices this is index 0.
        QVERIFY(FT_ListDevices(reinterpret_cast<void*>(uintptr_t(serials.size())), buffer, byIndex) != FT_OK);
        // As a pointer value, -1 is the largest index there is, and it has to be refused like
        // others out of range.
        QVERIFY(FT_ListDevices(reinterpret_cast<void*>(uintptr_t(-1)), buffer, byIndex) != FT_OK);
    }

    void listBadArguments()
    {
        char buffer[FT_SERIAL_BUFFER];
        QVERIFY(FT_ListDevices(nullptr, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK);
        // The null first argument is a valid index 0 here, so the call has to fail because there
        // is no buffer.
        QVERIFY(FT_ListDevices(nullptr, nullptr, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER) != FT_OK);
        // Index and buffer are fine, but the flags do not say what to list.
        QVERIFY(FT_ListDevices(nullptr, buffer, FT_LIST_BY_INDEX) != FT_OK);
    }

    void openBySerial_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<bool>("opens");
        QTest::newRow("first") << QByteArray("ZT4A7701") << true;
        QTest::newRow("second") << QByteArray("ZT4A7702") << true;
        // A serial has to match in full and in the same case: one character less or more is
        // another device.
        QTest::newRow("prefix") << QByteArray("ZT4A770") << false;
        QTest::newRow("longer") << QByteArray("ZT4A77011") << false;
        QTest::newRow("other case") << QByteArray("zt4a7701") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("very long") << QByteArray(1000, 'Z') << false;
    }

    void openBySerial()
    {
        QFETCH(QByteArray, serial);
        QFETCH(bool, opens);
        FT_HANDLE handle = openSerial(serial.constData());
        QCOMPARE(handle != nullptr, opens);
        QCOMPARE(bool(zsim_is_open()), opens);
        if (handle)
            QCOMPARE(FT_Close(handle), FT_OK);
        // Holds for both kinds of row: either the device was closed again or it was never opened.
        QVERIFY(!zsim_is_open());
    }

    void openOnceAtATime()
    {
        FT_HANDLE first = openSerial("ZT4A7701");
        QVERIFY(first);
        // The limit is one opening for each device: the second device can still be opened while
        // the first is in use.
        QVERIFY(!openSerial("ZT4A7701"));
        FT_HANDLE other = openSerial("ZT4A7702");
        QVERIFY(other);
        QCOMPARE(FT_Close(first), FT_OK);
        QVERIFY(FT_Close(first) != FT_OK);  // a closed handle is gone
        DWORD n = 0;
        QVERIFY(FT_GetQueueStatus(first, &n) != FT_OK);
        FT_HANDLE again = openSerial("ZT4A7701");
        QVERIFY(again);
        // The new handle has to differ from the closed one, or a caller still holding the old
        // value would reach the new session.
        QVERIFY(again != first);
        QCOMPARE(FT_Close(again), FT_OK);
        QCOMPARE(FT_Close(other), FT_OK);

        FT_HANDLE byIndex = nullptr;
        // Index 1 is ZT4A7702, so opening by index has to block opening the same device by serial.
        QCOMPARE(FT_Open(1, &byIndex), FT_OK);
        QVERIFY(!openSerial("ZT4A7702"));
        QCOMPARE(FT_Close(byIndex), FT_OK);
    }

    void unreadableDeviceCannotBeOpened()
    {
        const char* const serials[] = {nullptr};
        zsim_set_devices(serials, 1);
        // The unreadable serial must not be treated as an empty one that "" would match.
        QVERIFY(!openSerial(""));
        QVERIFY(!zsim_is_open());
    }

    void badCalls()
    {
        FT_HANDLE handle = nullptr;
        const auto bogus = reinterpret_cast<FT_HANDLE>(uintptr_t(0x1234));
        DWORD n = 0;
        char buffer[8];
        QVERIFY(FT_OpenEx(nullptr, FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK);
        QVERIFY(FT_OpenEx(const_cast<char*>("ZT4A7701"), FT_OPEN_BY_SERIAL_NUMBER, nullptr) != FT_OK);
        QVERIFY(FT_OpenEx(const_cast<char*>("ZT4A7701"), 2, &handle) != FT_OK);
        // With the two default devices, only indexes 0 and 1 exist.
        QVERIFY(FT_Open(2, &handle) != FT_OK);
        QVERIFY(FT_Open(-1, &handle) != FT_OK);
        QVERIFY(FT_Open(0, nullptr) != FT_OK);
        // No device is open at this point, so neither the null handle nor the made-up one can
        // belong to a session.
        for (FT_HANDLE h : {FT_HANDLE(nullptr), bogus}) {
            QVERIFY(FT_Close(h) != FT_OK);
            QVERIFY(FT_Read(h, buffer, sizeof buffer, &n) != FT_OK);
            QVERIFY(FT_Write(h, buffer, sizeof buffer, &n) != FT_OK);
            QVERIFY(FT_ResetDevice(h) != FT_OK);
            QVERIFY(FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX) != FT_OK);
            QVERIFY(FT_SetTimeouts(h, 100, 100) != FT_OK);
            QVERIFY(FT_GetQueueStatus(h, &n) != FT_OK);
        }
        // With a valid handle, the failures below can come only from the null pointers.
        handle = openSerial("ZT4A7701");
        QVERIFY(handle);
        QVERIFY(FT_Read(handle, nullptr, 4, &n) != FT_OK);
        QVERIFY(FT_Read(handle, buffer, 4, nullptr) != FT_OK);
        QVERIFY(FT_Write(handle, nullptr, 4, &n) != FT_OK);
        QVERIFY(FT_Write(handle, buffer, 4, nullptr) != FT_OK);
        QVERIFY(FT_GetQueueStatus(handle, nullptr) != FT_OK);
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void setUpAndTearDown()
    {
        FT_HANDLE handle = openSerial("ZT4A7702");
        QVERIFY(handle);
        QCOMPARE(FT_ResetDevice(handle), FT_OK);
        QCOMPARE(FT_SetTimeouts(handle, 1000, 1000), FT_OK);
        QCOMPARE(command(handle, "\r"), QByteArray("\r"));
        // Closing a channel that is not open is still acknowledged, so a host can send this first
        // without knowing the state.
        QCOMPARE(command(handle, "C\r"), QByteArray("\r"));
        QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);
        QCOMPARE(command(handle, "S6\r"), QByteArray("\r"));
        QCOMPARE(command(handle, "O\r"), QByteArray("\r"));
        QVERIFY(zsim_channel_open());
        QVERIFY(!zsim_listen_only());

        QByteArray received;
        // What is read is added to received across calls, so a text that is split between two
        // reads is still found.
        const auto receiveUntil = [&](const QByteArray& text) {
            return QTest::qWaitFor([&] { received += readQueued(handle); return received.contains(text); },
                                   kGenerousMs);
        };
        QVERIFY(receiveUntil("t100"));
        // Frames are arriving by now, so command() could return one of them instead of the answer.
        // The answer is searched for in the stream instead.
        QVERIFY(write(handle, "N\r"));
        QVERIFY(receiveUntil("\rN7702\r"));

        QVERIFY(write(handle, "C\r"));
        // Checked without a wait: the command has to take effect before FT_Write returns.
        QVERIFY(!zsim_channel_open());
        QCOMPARE(FT_Close(handle), FT_OK);
        QVERIFY(!zsim_is_open());

        char written[64];
        const size_t n = zsim_take_written(written, sizeof written);
        // The returned length can be larger than the buffer, hence the std::min. The purge of the
        // receive side further up has not removed the commands written before it.
        QCOMPARE(QByteArray(written, qsizetype(std::min(n, sizeof written))), QByteArray("\rC\rS6\rO\rN\rC\r"));
        // Taking the record empties it.
        QCOMPARE(zsim_take_written(written, sizeof written), size_t(0));
    }

    void listenOnlyRefusesTransmit()
    {
        FT_HANDLE handle = openSerial("ZT4A7701");
        QVERIFY(handle);
        // Without traffic, the queue holds nothing but answers and they can be compared exactly.
        zsim_set_traffic(0);
        // Two commands in one write get an answer each.
        QCOMPARE(command(handle, "S6\rL\r"), QByteArray("\r\r"));
        QVERIFY(zsim_listen_only());
        QCOMPARE(command(handle, "t1230\r"), QByteArray("\a"));
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void refusedTransmit()
    {
        FT_HANDLE handle = openSerial("ZT4A7701");
        QVERIFY(handle);
        zsim_set_traffic(0);
        QCOMPARE(command(handle, "S6\rO\r"), QByteArray("\r\r"));
        // The same frame is accepted first, so the refusal below can be due only to the switch.
        QCOMPARE(command(handle, "t1230\r"), QByteArray("\r"));
        zsim_refuse_transmit(1);
        QCOMPARE(command(handle, "t1230\r"), QByteArray("\a"));
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void silentAdapter()
    {
        // Set before the device is opened, so that not even the first command gets an answer.
        zsim_set_silent(1);
        FT_HANDLE handle = openSerial("ZT4A7701");
        QVERIFY(handle);
        QVERIFY(write(handle, "\rC\rS6\rO\r"));
        QVERIFY(!QTest::qWaitFor([&] { return queued(handle) > 0; }, 300));
        // The write reports success, yet the commands have no effect: a silent adapter does not
        // open its channel either.
        QVERIFY(!zsim_channel_open());
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void delayedAnswer()
    {
        zsim_set_reply_delay_ms(500);
        FT_HANDLE handle = openSerial("ZT4A7701");
        QVERIFY(handle);
        QElapsedTimer timer;
        // Started before the write, so the time measured cannot be shorter than the delay.
        timer.start();
        QVERIFY(write(handle, "V\r"));
        // Waits for all six bytes of "V1013\r", as a wait for just the first could end too early.
        QTRY_COMPARE_WITH_TIMEOUT(queued(handle), DWORD(6), kGenerousMs);
        QVERIFY(timer.elapsed() >= 500);
        QCOMPARE(readQueued(handle), QByteArray("V1013\r"));
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void injectAndRead()
    {
        zsim_inject("t1230\r", 6);  // nobody has the device open: lost
        FT_HANDLE handle = openSerial("ZT4A7701");
        QVERIFY(handle);
        QCOMPARE(queued(handle), DWORD(0));
        zsim_inject("t12", 3);
        // The pieces cut across lines on purpose: the queue counts bytes, 3 + 8 + 3 = 14, and does
        // not care where a line ends.
        zsim_inject("32AABB\rF", 8);
        zsim_inject("00\r", 3);
        QCOMPARE(queued(handle), DWORD(14));

        // Reading fewer than queued leaves the rest in order.
        char buffer[16] = {};
        DWORD got = 0;
        // Five of the 14 bytes are taken, which leaves nine for the next read.
        QCOMPARE(FT_Read(handle, buffer, 5, &got), FT_OK);
        QCOMPARE(QByteArray(buffer, qsizetype(got)), QByteArray("t1232"));
        QCOMPARE(readQueued(handle), QByteArray("AABB\rF00\r"));

        zsim_inject("junk", 4);
        QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);
        QCOMPARE(queued(handle), DWORD(0));
        zsim_inject("junk", 4);
        // A reset empties the receive queue just as the purge above does.
        QCOMPARE(FT_ResetDevice(handle), FT_OK);
        QCOMPARE(queued(handle), DWORD(0));
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void readWaitsNoLongerThanItsTimeout()
    {
        FT_HANDLE handle = openSerial("ZT4A7701");
        QVERIFY(handle);
        QCOMPARE(FT_SetTimeouts(handle, 50, 50), FT_OK);
        char buffer[10];
        // Starts at a wrong value, so the read has to write the 0 itself.
        DWORD got = 99;
        QElapsedTimer timer;
        timer.start();
        // Running out of time is not an error: the status is FT_OK and only the count tells that
        // nothing came.
        QCOMPARE(FT_Read(handle, buffer, sizeof buffer, &got), FT_OK);
        QCOMPARE(got, DWORD(0));
        QVERIFY(timer.elapsed() >= 50);
        // The upper limit is loose so that a busy machine does not fail the test.
        QVERIFY(timer.elapsed() < kGenerousMs);
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    // The record of written bytes belongs to the simulator and not to a handle: it outlives
    // FT_Close and joins the bytes of both devices in the order written.
    void writtenAcrossDevices()
    {
        FT_HANDLE first = openSerial("ZT4A7701");
        QVERIFY(write(first, "abc"));
        QCOMPARE(FT_Close(first), FT_OK);
        FT_HANDLE second = openSerial("ZT4A7702");
        QVERIFY(write(second, "def"));
        QCOMPARE(FT_Close(second), FT_OK);

        char buffer[4] = {};
        QCOMPARE(zsim_take_written(buffer, sizeof buffer), size_t(6));  // the full length
        QCOMPARE(QByteArray(buffer, 4), QByteArray("abcd"));
        // The first call copied four of six bytes and still cleared the record, so "ef" is gone. A
        // caller needs a buffer that is large enough the first time.
        QCOMPARE(zsim_take_written(buffer, sizeof buffer), size_t(0));
    }

    void everyLineSentArrives()
    {
        zsim_set_traffic_rate(20000);
        FT_HANDLE handle = openSerial("ZT4A7701");
        QVERIFY(handle);
        QCOMPARE(command(handle, "S6\r"), QByteArray("\r"));
        // Sent with write() and not command(), because at this rate frames may be queued right
        // behind the answer and the read would return more than "\r".
        QVERIFY(write(handle, "O\r"));
        QByteArray received;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300) {
            QTest::qWait(20);
            received += readQueued(handle);
        }
        QVERIFY(write(handle, "C\r"));
        // The channel is closed by now, so this read has to bring in both the remaining frames and
        // the answer to "C\r".
        received += readQueued(handle);
        QVERIFY(received.startsWith('\r'));
        QVERIFY(received.endsWith('\r'));
        const int lines = frameLineCount(received);
        // Without a lower limit, the comparison below would also pass if no frame had been sent at
        // all.
        QVERIFY(lines > 1000);
        // Counts on both sides have to agree: a lost line, or one cut so that it no longer starts
        // with a frame letter, would make them differ.
        QCOMPARE(zsim_frames_sent(), static_cast<unsigned long long>(lines));
        QCOMPARE(zsim_frames_dropped(), 0ull);
        QCOMPARE(FT_Close(handle), FT_OK);
    }

    void exportedSymbols()
    {
        Dl_info info{};
        // Finds the file that zsim_reset was loaded from, so the test needs no built-in path and
        // checks the library it is linked with.
        QVERIFY(dladdr(reinterpret_cast<void*>(&zsim_reset), &info) && info.dli_fname);
        const QByteArray sim = info.dli_fname;
        QVERIFY(sim.endsWith("/libzentaro-sim.so"));
        // The second library is expected in the same folder under its own name.
        const QByteArray noList = sim.left(sim.lastIndexOf('/')) + "/libzentaro-sim-nolist.so";

        void* full = dlopen(sim.constData(), RTLD_NOW | RTLD_LOCAL);
        void* partial = dlopen(noList.constData(), RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(full, dlerror());
        QVERIFY2(partial, noList.constData());
        for (const char* name : {"FT_Open", "FT_OpenEx", "FT_ListDevices", "FT_Close", "FT_Read", "FT_Write",
                                 "FT_ResetDevice", "FT_Purge", "FT_SetTimeouts", "FT_GetQueueStatus"}) {
            QVERIFY2(dlsym(full, name), name);
            // In the second library FT_ListDevices has to be absent and the other nine entry
            // points present. qstrcmp gives 0 only for that one name, which makes the expected
            // value false.
            QCOMPARE(dlsym(partial, name) != nullptr, qstrcmp(name, "FT_ListDevices") != 0);
        }
        for (const char* name : {"ZT_GetRxOverrun", "ZT_GetRxTimes"})
            QVERIFY2(dlsym(full, name), name);
        QVERIFY(!dlsym(full, "_ZN11SimRegistry8instanceEv"));  // internals stay hidden
        dlclose(partial);
        dlclose(full);
    }
};

QTEST_GUILESS_MAIN(TestSim)
#include "test_sim.moc"
