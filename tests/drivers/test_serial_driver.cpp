// The serial driver's D2XX entry points over a fake sysfs tree and a pseudo-terminal
// that stands in for the adapter's tty.
#include "test_serial_sysfs.h"

#include "drivers/serial/d2xxexports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Runs the driver's FT_ and ZT_ calls in this process and watches them from the far end of the
// line. Before each test init() builds a fake device tree and an Adapter, links ttyUSB0 to the
// adapter's pseudo-terminal and exports the tree's roots, which has to happen before the driver is
// called. A test then opens the port, usually through openAdapter(), and compares what passes the
// terminal's master with what the calls report. Bytes towards the host are queued by a reader
// thread of the driver, so tests wait for them with QTRY. cleanup() closes the handle kept in
// m_handle.
constexpr const char* SERIAL = "A1B2C3";
// Asks for the serial of one device; FT_ListDevices then takes the index in its first argument.
constexpr DWORD LIST_BY_SERIAL = FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER;

// The adapter's side of the tty: the master of a pseudo-terminal.
class Adapter final {
public:
    // The slave can be opened only after grantpt and unlockpt. A failed step leaves the path
    // empty, which isValid() reports. The terminal's line settings are not touched here, so raw
    // mode seen later is the driver's doing.
    Adapter()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
    }
    ~Adapter() { hangUp(); }
    // A copy would close the same descriptor a second time.
    Adapter(const Adapter&) = delete;
    Adapter& operator=(const Adapter&) = delete;

    [[nodiscard]] bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty(); }
    [[nodiscard]] const QString& slavePath() const { return m_slavePath; }
    [[nodiscard]] int master() const { return m_master; }

    bool send(const QByteArray& bytes) const
    {
        // True only if one write took everything; a partial write counts as failed.
        return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // What the host wrote, once count bytes are there (or the wait is over).
    [[nodiscard]] QByteArray receive(qsizetype count, qint64 waitMs = 5000) const
    {
        QByteArray bytes;
        QElapsedTimer timer;
        timer.start();
        // Polls in slices of 100 ms so that the total wait is checked in between. The result can
        // be shorter than count after the deadline, or longer, as a read takes up to 512 bytes at
        // once.
        while (bytes.size() < count && timer.elapsed() < waitMs) {
            pollfd entry{m_master, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            // End or error on the master: what has come so far is returned, and the caller's
            // comparison shows what is lacking.
            if (n <= 0)
                break;
            bytes.append(chunk, n);
        }
        return bytes;
    }

    // The settings of the host's side (a pty master reads and sets its slave's).
    [[nodiscard]] termios hostSettings() const
    {
        // Zeroed first, so a failed tcgetattr hands back all zeros and not stack contents.
        termios settings{};
        ::tcgetattr(m_master, &settings);
        return settings;
    }
    bool setHostSettings(const termios& settings) const { return ::tcsetattr(m_master, TCSANOW, &settings) == 0; }

    // The adapter goes away, as when it is unplugged.
    void hangUp()
    {
        // Closing the master is what hangs up the slave. The -1 set afterwards makes a second call
        // harmless, which the destructor relies on when a test has already hung up.
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slavePath;
};

QByteArray allByteValues()
{
    QByteArray bytes;
    // Counts in an int, because a char cannot reach 256 to end the loop.
    for (int value = 0; value < 256; ++value)
        bytes.append(char(value));
    return bytes;
}

// Takes the bytes by value because data() needs a modifiable array; the caller's own bytes stay as
// they are for a later comparison.
FT_STATUS writeBytes(FT_HANDLE handle, QByteArray bytes, DWORD* written = nullptr)
{
    DWORD count = 0;
    const FT_STATUS status = FT_Write(handle, bytes.data(), DWORD(bytes.size()), &count);
    if (written != nullptr)
        *written = count;
    return status;
}

DWORD queued(FT_HANDLE handle)
{
    DWORD count = 0;
    // A failed call gives the largest DWORD, so it cannot be mistaken for an empty queue.
    return FT_GetQueueStatus(handle, &count) == FT_OK ? count : DWORD(-1);
}

// The stream's byte at position i: a pattern whose period is no power of two, so a
// lost or repeated block shows.
char patternByte(qint64 i)
{
    // Example: if 4096 bytes go missing, the pattern is off by 4096 % 251 = 80 and the next byte
    // no longer fits its position.
    return char(i % 251);
}

// The adapter sending a patterned stream at a fixed rate, as a chip on a fast link
// does: it cannot wait for the host. Each 2 ms slot's bytes that the kernel will not
// take within 50 ms are counted as refused and dropped.
class Streamer final {
public:
    Streamer(int master, qint64 bytesPerSecond, qint64 total)
        : m_master(master)
    {
        // Started in the body, when the other members are already set up, since run() uses them at
        // once. The numbers are captured by value because the thread outlives the constructor's
        // arguments.
        m_thread = std::jthread([=, this](const std::stop_token& stop) { run(stop, bytesPerSecond, total); });
    }

    [[nodiscard]] bool done() const { return m_done; }
    [[nodiscard]] qint64 written() const { return m_written; }
    [[nodiscard]] qint64 refused() const { return m_refused; }

private:
    void run(const std::stop_token& stop, qint64 bytesPerSecond, qint64 total)
    {
        using namespace std::chrono;
        constexpr auto slot = milliseconds(2);
        // At 200000 bytes per second a slot of 2 ms holds 400 bytes. The division rounds down, so
        // the rate must be at least 500; below that a slot would be empty and offered would never
        // grow.
        const qint64 perSlot = bytesPerSecond * slot.count() / 1000;
        QByteArray chunk(perSlot, '\0');
        auto next = steady_clock::now();
        for (qint64 offered = 0; offered < total && !stop.stop_requested();) {
            // The last slot takes just what is left of the total.
            const qint64 count = std::min(perSlot, total - offered);
            for (qint64 i = 0; i < count; ++i)
                chunk[i] = patternByte(offered + i);
            qint64 sent = 0;
            while (sent < count) {
                const ssize_t n = ::write(m_master, chunk.constData() + sent, size_t(count - sent));
                // A write may take part of the slot; the loop goes on with the remainder.
                if (n > 0) {
                    sent += n;
                    continue;
                }
                pollfd entry{m_master, POLLOUT, 0};
                if ((n < 0 && errno != EAGAIN) || ::poll(&entry, 1, 50) <= 0)
                    break;
            }
            // Refused bytes leave a gap in the pattern, so the rest of the stream is
            // skipped as well: every byte written is at its own position.
            m_written += sent;
            m_refused += count - sent;
            offered += count;
            if (sent < count)
                break;
            // The next slot is due a fixed step after the last due time, not after now, so a late
            // wake-up is caught up and the average rate holds.
            next += slot;
            std::this_thread::sleep_until(next);
        }
        // Set after the counters, so whoever sees done() true also reads their final values.
        m_done = true;
    }

    const int m_master;
    // Atomic because the test thread reads these while run() changes them.
    std::atomic<bool> m_done{false};
    std::atomic<qint64> m_written{0};
    std::atomic<qint64> m_refused{0};
    std::jthread m_thread;  // last: joined before the counters go
};

// A joined thread leaves /proc/self/task a moment after join returns: compare with QTRY.
int threadCount()
{
    // Linux lists one directory per thread of the process there, so the number of entries is the
    // number of threads.
    return int(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Every call that takes a handle, besides FT_Close, by name.
const QStringList HANDLE_CALLS{"FT_Read", "FT_Write", "FT_GetQueueStatus", "FT_Purge", "FT_ResetDevice",
                               "FT_SetTimeouts"};

// Makes one call with otherwise valid arguments, so that a failure comes from the handle or the
// port.
FT_STATUS callWithHandle(const QString& call, FT_HANDLE handle)
{
    char buffer[8] = {};
    DWORD count = 0;
    if (call == "FT_Read")
        return FT_Read(handle, buffer, sizeof buffer, &count);
    if (call == "FT_Write")
        return FT_Write(handle, buffer, 1, &count);
    if (call == "FT_GetQueueStatus")
        return FT_GetQueueStatus(handle, &count);
    if (call == "FT_Purge")
        return FT_Purge(handle, FT_PURGE_RX);
    if (call == "FT_ResetDevice")
        return FT_ResetDevice(handle);
    // Reached for every name not matched above, so a name added to HANDLE_CALLS needs its own
    // branch or it silently tests FT_SetTimeouts.
    return FT_SetTimeouts(handle, 10, 10);
}

}  // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each test and
// each data row, so no port or tree is carried from one row to the next.
class TestSerialDriver final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listsAdaptersWithSerial();
    void listRefusesBadArguments();
    void openRefusesSerials_data();
    void openRefusesSerials();
    void openReadsAtMost64Bytes();
    void openRefusesUnusableNodes_data();
    void openRefusesUnusableNodes();
    void openByIndex();
    void opensInRawMode();
    void baudRate_data();
    void baudRate();
    void writeReachesAdapter_data();
    void writeReachesAdapter();
    void adapterBytesArriveUnchanged();
    void readWaitsAtMostItsTimeout();
    void purgeDropsQueuedBytes();
    void fastStreamArrivesWholeUnderSlowPoll();
    void fullQueueCountsLostBytes();
    void closeDuringStreamEndsReader();
    void resetRestoresRawMode();
    void secondOpenIsRefused();
    void hangUpMakesCallsFail_data();
    void hangUpMakesCallsFail();
    void closedHandleFails();
    void nullPointersFail();

private:
    // Not a slot, so Qt Test does not take it for a test.
    [[nodiscard]] FT_HANDLE openAdapter();

    std::unique_ptr<FakeSysfs> m_tree;
    std::unique_ptr<Adapter> m_adapter;
    // The handle cleanup() still has to close. A test that closes it itself must set this back to
    // null, or it would be closed twice.
    FT_HANDLE m_handle = nullptr;
};

void TestSerialDriver::init()
{
    // A value set in the caller's environment would change the default rate that baudRate()
    // expects.
    qunsetenv("ZENTARO_SERIAL_BAUD");
    m_tree = std::make_unique<FakeSysfs>();
    m_adapter = std::make_unique<Adapter>();
    QVERIFY(m_tree->isValid());
    QVERIFY(m_adapter->isValid());
    // Four ttys for the listing: one usable, one USB tty without serial, one that is not USB, and
    // one whose serial of 40 characters does not fit the buffer. Only the first gets a device
    // link.
    m_tree->addUsbTty("ttyUSB0", "1-1", "A1B2C3\n");
    m_tree->addUsbTty("ttyUSB1", "1-2", QByteArray());
    m_tree->addPlatformTty("ttyS0");
    m_tree->addUsbTty("ttyUSB2", "1-3", QByteArray(40, 'L') + "\n");
    m_tree->addDevLink("ttyUSB0", m_adapter->slavePath());
    m_tree->exportRoots();
}

void TestSerialDriver::cleanup()
{
    // Also runs after a failed check, which leaves the test early, so the port is closed in that
    // case too. It goes before the adapter and the tree it was opened on.
    if (m_handle != nullptr)
        (void)FT_Close(m_handle);
    m_handle = nullptr;
    m_adapter.reset();
    m_tree.reset();
}

FT_HANDLE TestSerialDriver::openAdapter()
{
    FT_HANDLE handle = nullptr;
    // The D2XX call takes a plain void pointer, hence the cast. Null is returned on failure, and
    // m_handle then stays as it was.
    if (FT_OpenEx(const_cast<char*>(SERIAL), FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK)
        return nullptr;
    m_handle = handle;
    return handle;
}

void TestSerialDriver::listsAdaptersWithSerial()
{
    DWORD count = 0;
    QCOMPARE(FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    QCOMPARE(count, DWORD(2));  // ttyUSB0 and ttyUSB2; ttyUSB1 has no serial, ttyS0 is no USB tty

    char buffer[FT_SERIAL_BUFFER] = {};
    // The index itself travels in the pointer argument; nothing is stored at that address. The
    // text comes back without the newline that init() put after the serial.
    QCOMPARE(FT_ListDevices(reinterpret_cast<void*>(uintptr_t(0)), buffer, LIST_BY_SERIAL), FT_OK);
    QCOMPARE(QByteArray(buffer), QByteArray(SERIAL));

    // A serial too long for the buffer: counted, but reported unreadable.
    QVERIFY(FT_ListDevices(reinterpret_cast<void*>(uintptr_t(1)), buffer, LIST_BY_SERIAL) != FT_OK);
    // The buffer still held the serial from the call before, so an empty string here shows that
    // the failed call cleared it.
    QCOMPARE(buffer[0], '\0');
    // With two devices the indexes are 0 and 1, so 2 is the first one past the end; -1 arrives as
    // the largest pointer value.
    QVERIFY(FT_ListDevices(reinterpret_cast<void*>(uintptr_t(2)), buffer, LIST_BY_SERIAL) != FT_OK);
    QVERIFY(FT_ListDevices(reinterpret_cast<void*>(uintptr_t(-1)), buffer, LIST_BY_SERIAL) != FT_OK);
}

void TestSerialDriver::listRefusesBadArguments()
{
    char buffer[FT_SERIAL_BUFFER] = {};
    // Counting needs the first argument as its output, listing by serial needs the buffer, and
    // each is null here in turn.
    QCOMPARE(FT_ListDevices(nullptr, nullptr, FT_LIST_NUMBER_ONLY), FT_INVALID_PARAMETER);
    QCOMPARE(FT_ListDevices(nullptr, nullptr, LIST_BY_SERIAL), FT_INVALID_PARAMETER);
    QVERIFY(FT_ListDevices(nullptr, buffer, FT_LIST_BY_INDEX | 2) != FT_OK);  // by description
}

void TestSerialDriver::openRefusesSerials_data()
{
    QTest::addColumn<QByteArray>("serial");

    // None of these may open a port. The rows cover text that would act as a path, names of things
    // other than serials, and near misses of A1B2C3: only the whole serial, in the same case,
    // counts as a match.
    QTest::newRow("parent path") << QByteArray("../x");
    QTest::newRow("slash") << QByteArray("a/b");
    QTest::newRow("dot dot") << QByteArray("..");
    QTest::newRow("tty name") << QByteArray("ttyUSB0");
    QTest::newRow("unknown") << QByteArray("ZZ999999");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("prefix") << QByteArray("A1B2C");
    QTest::newRow("longer") << QByteArray("A1B2C34");
    QTest::newRow("trailing space") << QByteArray("A1B2C3 ");
    QTest::newRow("other case") << QByteArray("a1b2c3");
    QTest::newRow("no serial on device") << QByteArray("0000:00:14.0");
}

void TestSerialDriver::openRefusesSerials()
{
    QFETCH(QByteArray, serial);
    // Starts as a non-null value, so the comparison below proves that a failed open sets the
    // handle to null.
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(uintptr_t(0x5a5a));
    QVERIFY(FT_OpenEx(serial.data(), FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK);
    QCOMPARE(handle, FT_HANDLE(nullptr));
}

void TestSerialDriver::openReadsAtMost64Bytes()
{
    // No terminator within 64 bytes, at the very end of an allocation: a read past it
    // shows under AddressSanitizer.
    const auto text = std::make_unique<char[]>(64);
    // All 64 places are filled, so there is no terminator to find inside the allocation.
    std::fill_n(text.get(), 64, 'A');
    FT_HANDLE handle = nullptr;
    QVERIFY(FT_OpenEx(text.get(), FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK);
    QCOMPARE(handle, FT_HANDLE(nullptr));
}

void TestSerialDriver::openRefusesUnusableNodes_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing node") << "missing";
    QTest::newRow("regular file") << "file";
    QTest::newRow("no permission") << "locked";
    QTest::newRow("directory") << "directory";
}

void TestSerialDriver::openRefusesUnusableNodes()
{
    QFETCH(QString, kind);
    // A second tree without a device link, used in place of the one from init(): the serial is
    // found, but what lies at the node differs by row. For the missing row nothing is created.
    FakeSysfs tree;
    QVERIFY(tree.isValid());
    tree.addUsbTty("ttyUSB0", "1-1", "A1B2C3\n");
    const QString node = tree.devRoot() + "/ttyUSB0";
    // The locked node starts as the same regular file and then loses its permissions.
    if (kind == "file" || kind == "locked")
        FakeSysfs::writeFile(node, "not a tty");
    if (kind == "locked")
        QVERIFY(::chmod(QFile::encodeName(node).constData(), 0) == 0);  // root still opens it: then it is no tty
    if (kind == "directory")
        QVERIFY(QDir().mkpath(node));
    // Done once the node is in place, so the driver now looks into this tree.
    tree.exportRoots();

    FT_HANDLE handle = nullptr;
    QVERIFY(FT_OpenEx(const_cast<char*>(SERIAL), FT_OPEN_BY_SERIAL_NUMBER, &handle) != FT_OK);
    QCOMPARE(handle, FT_HANDLE(nullptr));
}

void TestSerialDriver::openByIndex()
{
    FT_HANDLE handle = nullptr;
    // Two devices are listed, so 2 is one past the last index.
    QVERIFY(FT_Open(2, &handle) != FT_OK);
    QVERIFY(FT_Open(-1, &handle) != FT_OK);
    QCOMPARE(handle, FT_HANDLE(nullptr));
    QCOMPARE(FT_Open(0, &handle), FT_OK);
    m_handle = handle;
    QVERIFY(writeBytes(handle, "V\r") == FT_OK);
    // The bytes coming out at the pseudo-terminal show that index 0 led to ttyUSB0.
    QCOMPARE(m_adapter->receive(2), QByteArray("V\r"));
}

void TestSerialDriver::opensInRawMode()
{
    QVERIFY(openAdapter() != nullptr);
    const termios settings = m_adapter->hostSettings();
    // ICANON would hold bytes back until a line ends, ECHO would send them back to the adapter,
    // and ISIG would turn control characters into signals.
    QCOMPARE(settings.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), tcflag_t(0));
    // ICRNL would turn the carriage return that ends each line into a line feed, IXON would take
    // two byte values as flow control, and ISTRIP would cut the eighth bit.
    QCOMPARE(settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), tcflag_t(0));
    QCOMPARE(settings.c_oflag & OPOST, tcflag_t(0));
    // Masked with all these flags, only CS8 may remain: eight data bits, no parity, one stop bit,
    // no hardware flow control.
    QCOMPARE(settings.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), tcflag_t(CS8));
    // CLOCAL ignores the modem control lines, CREAD switches the receiver on.
    QCOMPARE(settings.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
}

void TestSerialDriver::baudRate_data()
{
    QTest::addColumn<QByteArray>("setting");  // null: ZENTARO_SERIAL_BAUD unset
    QTest::addColumn<speed_t>("speed");

    QTest::newRow("default") << QByteArray() << speed_t(B3000000);
    QTest::newRow("115200") << QByteArray("115200") << speed_t(B115200);
    QTest::newRow("9600") << QByteArray("9600") << speed_t(B9600);
    // A valid number that has no speed constant falls back to the default, just like text that is
    // no number.
    QTest::newRow("not a standard rate") << QByteArray("12345") << speed_t(B3000000);
    QTest::newRow("not a number") << QByteArray("fast") << speed_t(B3000000);
    QTest::newRow("empty") << QByteArray("") << speed_t(B3000000);
}

void TestSerialDriver::baudRate()
{
    QFETCH(QByteArray, setting);
    QFETCH(speed_t, speed);
    // A null array leaves the variable unset, while the empty row sets it to an empty text; both
    // must give the default.
    if (!setting.isNull())
        qputenv("ZENTARO_SERIAL_BAUD", setting);
    QVERIFY(openAdapter() != nullptr);
    qunsetenv("ZENTARO_SERIAL_BAUD");
    const termios settings = m_adapter->hostSettings();
    // Input and output speed are stored separately in termios, so both are checked.
    QCOMPARE(cfgetospeed(&settings), speed);
    QCOMPARE(cfgetispeed(&settings), speed);
}

void TestSerialDriver::writeReachesAdapter_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty line") << QByteArray("\r");
    QTest::newRow("close") << QByteArray("C\r");
    QTest::newRow("transmit line") << QByteArray("t1232AABB\r");
    // Contains a zero byte, so a driver that treated the data as a C string would stop short.
    QTest::newRow("every byte value") << allByteValues();
}

void TestSerialDriver::writeReachesAdapter()
{
    QFETCH(QByteArray, bytes);
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    DWORD written = 0;
    QCOMPARE(writeBytes(handle, bytes, &written), FT_OK);
    QCOMPARE(written, DWORD(bytes.size()));
    QCOMPARE(m_adapter->receive(bytes.size()), bytes);
}

void TestSerialDriver::adapterBytesArriveUnchanged()
{
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    // An acknowledgement and a frame line, then every byte value: nothing may be
    // translated (CR to LF), swallowed (XON/XOFF, interrupt characters) or echoed.
    const QByteArray bytes = QByteArray("\rt1232AABB\r") + allByteValues();
    QVERIFY(m_adapter->send(bytes));
    // 11 bytes of lines plus 256 values make 267. The count is retried because the reader thread
    // needs a moment to fetch them.
    QTRY_COMPARE(queued(handle), DWORD(bytes.size()));

    QByteArray buffer(bytes.size(), '\0');
    DWORD got = 0;
    QCOMPARE(FT_Read(handle, buffer.data(), DWORD(buffer.size()), &got), FT_OK);
    QCOMPARE(got, DWORD(bytes.size()));
    QCOMPARE(buffer, bytes);
    QCOMPARE(queued(handle), DWORD(0));

    QVERIFY(m_adapter->send("V1013\r"));
    // Waits 300 ms for a single byte that must not come; an echoing tty would send the line back
    // within that time.
    QCOMPARE(m_adapter->receive(1, 300), QByteArray());  // no echo
}

void TestSerialDriver::readWaitsAtMostItsTimeout()
{
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    QCOMPARE(FT_SetTimeouts(handle, 200, 200), FT_OK);

    char buffer[16] = {};
    // Starts at 99, so the zero below must have been written by the call.
    DWORD got = 99;
    QElapsedTimer timer;
    timer.start();
    // Running into the timeout is not an error: the call reports success with no bytes.
    QCOMPARE(FT_Read(handle, buffer, sizeof buffer, &got), FT_OK);
    QCOMPARE(got, DWORD(0));
    // Far above the 200 ms asked for, so a busy machine does not fail the test while an endless
    // wait does.
    QVERIFY2(timer.elapsed() < 5000, "an empty read must end after its timeout");

    // Fewer bytes than asked for: those that came, when the timeout ends.
    QVERIFY(m_adapter->send("F00\r"));
    // All four bytes are queued before the read asks for 16, so the result does not depend on when
    // they arrive.
    QTRY_COMPARE(queued(handle), DWORD(4));
    QCOMPARE(FT_Read(handle, buffer, sizeof buffer, &got), FT_OK);
    QCOMPARE(QByteArray(buffer, got), QByteArray("F00\r"));
}

void TestSerialDriver::purgeDropsQueuedBytes()
{
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    QVERIFY(m_adapter->send("\r\r"));
    QTRY_COMPARE(queued(handle), DWORD(2));
    QCOMPARE(FT_Purge(handle, FT_PURGE_RX), FT_OK);
    // Compared without a retry: the queue has to be empty when the purge returns.
    QCOMPARE(queued(handle), DWORD(0));
    QCOMPARE(FT_Purge(handle, FT_PURGE_TX), FT_OK);
    QCOMPARE(FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
    // 4 is neither the receive nor the transmit bit, so the mask is refused.
    QCOMPARE(FT_Purge(handle, 4), FT_INVALID_PARAMETER);

    // The port still works after the purges.
    QVERIFY(m_adapter->send("\r"));
    QTRY_COMPARE(queued(handle), DWORD(1));
}

void TestSerialDriver::fastStreamArrivesWholeUnderSlowPoll()
{
    // 200 KB/s is five times what the tty alone holds between two polls 100 ms apart.
    constexpr qint64 rate = 200'000;
    // Two seconds of stream, about 20 polls with some 20000 bytes gathered between each two.
    constexpr qint64 total = 400'000;
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    QCOMPARE(FT_SetTimeouts(handle, 0, 1000), FT_OK);

    QByteArray received;
    bool readFailed = false;
    QTimer poll;  // the window's receive poll: queue status, then read that many
    // Runs on the test's own thread, from the event loop that the QTRY below keeps turning.
    connect(&poll, &QTimer::timeout, this, [&] {
        DWORD waiting = 0;
        if (FT_GetQueueStatus(handle, &waiting) != FT_OK) {
            readFailed = true;
            return;
        }
        QByteArray chunk(qsizetype(waiting), '\0');
        DWORD got = 0;
        // Asks for exactly what the queue reported, and skips the read when that is nothing; got
        // then stays 0 and the append adds no bytes.
        if (waiting > 0 && FT_Read(handle, chunk.data(), waiting, &got) != FT_OK)
            readFailed = true;
        received.append(chunk.constData(), got);
    });
    poll.start(100);
    Streamer adapter(m_adapter->master(), rate, total);
    // done() is tested first, because written() is final only after it.
    QTRY_VERIFY_WITH_TIMEOUT(adapter.done() && received.size() >= adapter.written(), 30000);
    poll.stop();

    QCOMPARE(adapter.refused(), qint64(0));
    QVERIFY(!readFailed);
    QCOMPARE(received.size(), total);
    // Compared one by one so that a failure names the first position that went wrong.
    for (qint64 i = 0; i < received.size(); ++i) {
        if (received[i] != patternByte(i))
            QFAIL(qPrintable(QString("byte %1 out of order").arg(i)));
    }
    std::uint64_t lost = 99;
    QCOMPARE(ZT_GetRxOverrun(handle, &lost), FT_OK);
    QCOMPARE(lost, std::uint64_t(0));
}

void TestSerialDriver::fullQueueCountsLostBytes()
{
    // The limit needs to be set only while the port opens, so it is removed right after, even
    // before the check that could leave the test.
    qputenv("ZENTARO_SERIAL_RX_QUEUE", "64");
    const FT_HANDLE handle = openAdapter();
    qunsetenv("ZENTARO_SERIAL_RX_QUEUE");
    QVERIFY(handle != nullptr);
    QByteArray bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.append(patternByte(i));
    QVERIFY(m_adapter->send(bytes));

    std::uint64_t lost = 0;
    // The comma expression fetches the count afresh on each retry and then compares it: 1000 bytes
    // sent less 64 kept gives 936. The outer parentheses keep the macro from splitting it at the
    // comma.
    QTRY_VERIFY((void(ZT_GetRxOverrun(handle, &lost)), lost == 1000 - 64));
    QCOMPARE(queued(handle), DWORD(64));
    // The queue keeps the oldest bytes; the newer ones are what got lost.
    QByteArray buffer(64, '\0');
    DWORD got = 0;
    QCOMPARE(FT_Read(handle, buffer.data(), 64, &got), FT_OK);
    QCOMPARE(buffer, bytes.left(64));

    // Room again: later bytes are kept, and the count stays.
    QVERIFY(m_adapter->send("\r"));
    // The read above emptied the queue, so this byte finds room again.
    QTRY_COMPARE(queued(handle), DWORD(1));
    QCOMPARE(ZT_GetRxOverrun(handle, &lost), FT_OK);
    QCOMPARE(lost, std::uint64_t(1000 - 64));
    QCOMPARE(ZT_GetRxOverrun(handle, nullptr), FT_INVALID_PARAMETER);
    QCOMPARE(ZT_GetRxOverrun(nullptr, &lost), FT_INVALID_HANDLE);
}

void TestSerialDriver::closeDuringStreamEndsReader()
{
    // Taken before the open, so that the later counts show the driver's thread alone.
    const int threadsBefore = threadCount();
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    QTRY_COMPARE(threadCount(), threadsBefore + 1);  // the reader
    const int fd = m_adapter->master();
    // A blocking write on a full terminal would keep the flood thread from ever seeing its stop
    // request.
    QVERIFY(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) == 0);
    {
        // As fast as the pseudo-terminal takes it, until the port is closed.
        std::jthread flood([fd](const std::stop_token& stop) {
            const QByteArray line = QByteArray("t12381122334455667788\r").repeated(100);
            while (!stop.stop_requested()) {
                // EAGAIN only means the terminal is full, so the loop tries again; another error
                // ends it.
                if (::write(fd, line.constData(), size_t(line.size())) < 0 && errno != EAGAIN)
                    break;
            }
        });
        // Makes sure the reader is busy with real data before the port is closed under it.
        QTRY_VERIFY(queued(handle) > 0);
        QCOMPARE(FT_Close(handle), FT_OK);
        m_handle = nullptr;
        QTRY_COMPARE(threadCount(), threadsBefore + 1);  // the flood alone
    }
    // Leaving the block stops and joins the flood, so the count has to be back where it began.
    QTRY_COMPARE(threadCount(), threadsBefore);
}

void TestSerialDriver::resetRestoresRawMode()
{
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    QVERIFY(m_adapter->send("junk"));
    QTRY_COMPARE(queued(handle), DWORD(4));

    // Someone put the tty back into cooked mode meanwhile.
    termios cooked = m_adapter->hostSettings();
    // Turns on line buffering, echo, signals, CR translation and flow control, each of which raw
    // mode must clear again.
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL | IXON;
    QVERIFY(m_adapter->setHostSettings(cooked));

    QCOMPARE(FT_ResetDevice(handle), FT_OK);
    // The reset also drops the four junk bytes that were waiting.
    QCOMPARE(queued(handle), DWORD(0));
    const termios settings = m_adapter->hostSettings();
    QCOMPARE(settings.c_lflag & (ICANON | ECHO | ISIG), tcflag_t(0));
    QCOMPARE(settings.c_iflag & (ICRNL | IXON), tcflag_t(0));

    QVERIFY(m_adapter->send("\r"));
    QTRY_COMPARE(queued(handle), DWORD(1));
    char byte = 0;
    DWORD got = 0;
    QCOMPARE(FT_Read(handle, &byte, 1, &got), FT_OK);
    // With ICRNL still set this would have arrived as a line feed.
    QCOMPARE(byte, '\r');
}

void TestSerialDriver::secondOpenIsRefused()
{
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    FT_HANDLE second = nullptr;
    QVERIFY(FT_OpenEx(const_cast<char*>(SERIAL), FT_OPEN_BY_SERIAL_NUMBER, &second) != FT_OK);
    QCOMPARE(second, FT_HANDLE(nullptr));
    if (::geteuid() != 0) {  // root passes an exclusive tty
        // Opens the tty directly, past the driver, so the refusal must come from the terminal
        // itself and holds for other programs too.
        const int fd = ::open(QFile::encodeName(m_adapter->slavePath()).constData(), O_RDWR | O_NOCTTY);
        QCOMPARE(fd, -1);
    }

    QCOMPARE(FT_Close(handle), FT_OK);
    m_handle = nullptr;
    // Closing gives the port free again; the new handle goes into m_handle for cleanup().
    QVERIFY(openAdapter() != nullptr);
}

void TestSerialDriver::hangUpMakesCallsFail_data()
{
    QTest::addColumn<QString>("call");
    for (const QString& call : HANDLE_CALLS)
        QTest::newRow(qPrintable(call)) << call;
}

void TestSerialDriver::hangUpMakesCallsFail()
{
    QFETCH(QString, call);
    const int threadsBefore = threadCount();
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    // Bytes sent just before the hang-up must not let a later call succeed.
    QVERIFY(m_adapter->send("F00\r"));
    m_adapter->hangUp();

    // The first call after the hang-up already fails, and so does every later one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const FT_STATUS status = callWithHandle(call, handle);
        // The handle itself is still known, so the failure must be a different one from that of a
        // closed handle.
        QVERIFY(status != FT_OK && status != FT_INVALID_HANDLE);
    }
    QTRY_COMPARE(threadCount(), threadsBefore);  // the reader ended by itself
    // A port whose adapter is gone still has to be closed, and that succeeds.
    QCOMPARE(FT_Close(handle), FT_OK);
    m_handle = nullptr;
}

void TestSerialDriver::closedHandleFails()
{
    const FT_HANDLE handle = openAdapter();
    QVERIFY(handle != nullptr);
    QCOMPARE(FT_Close(handle), FT_OK);
    m_handle = nullptr;

    for (const QString& call : HANDLE_CALLS) {
        // Three kinds of bad handle in turn: one already closed, null, and a value that no open
        // returned.
        QCOMPARE(callWithHandle(call, handle), FT_STATUS(FT_INVALID_HANDLE));
        QCOMPARE(callWithHandle(call, nullptr), FT_STATUS(FT_INVALID_HANDLE));
        QCOMPARE(callWithHandle(call, reinterpret_cast<FT_HANDLE>(uintptr_t(0xdeadbeef))),
                 FT_STATUS(FT_INVALID_HANDLE));
    }
    QCOMPARE(FT_Close(handle), FT_STATUS(FT_INVALID_HANDLE));
    QCOMPARE(FT_Close(nullptr), FT_STATUS(FT_INVALID_HANDLE));

    // A new open never hands out the old handle again.
    const FT_HANDLE again = openAdapter();
    QVERIFY(again != nullptr);
    // If the value came back, a stale copy of the old handle would reach the new port.
    QVERIFY(again != handle);
}

void TestSerialDriver::nullPointersFail()
{
    FT_HANDLE handle = nullptr;
    // In each call here just one pointer is null, so the refusal can be put down to that argument.
    QCOMPARE(FT_OpenEx(nullptr, FT_OPEN_BY_SERIAL_NUMBER, &handle), FT_INVALID_PARAMETER);
    QCOMPARE(FT_OpenEx(const_cast<char*>(SERIAL), FT_OPEN_BY_SERIAL_NUMBER, nullptr), FT_INVALID_PARAMETER);
    QCOMPARE(FT_Open(0, nullptr), FT_INVALID_PARAMETER);

    handle = openAdapter();
    QVERIFY(handle != nullptr);
    char buffer[4] = {};
    DWORD count = 0;
    // The byte counts and the queue length are required outputs, and the data pointer is required
    // when bytes are asked for.
    QCOMPARE(FT_Read(handle, buffer, sizeof buffer, nullptr), FT_INVALID_PARAMETER);
    QCOMPARE(FT_Read(handle, nullptr, sizeof buffer, &count), FT_INVALID_PARAMETER);
    QCOMPARE(FT_Write(handle, buffer, 1, nullptr), FT_INVALID_PARAMETER);
    QCOMPARE(FT_Write(handle, nullptr, 1, &count), FT_INVALID_PARAMETER);
    QCOMPARE(FT_GetQueueStatus(handle, nullptr), FT_INVALID_PARAMETER);
    // The port is unharmed.
    QCOMPARE(writeBytes(handle, "\r"), FT_OK);
    QCOMPARE(m_adapter->receive(1), QByteArray("\r"));
}

// QTimer and the QTRY macros need an event loop, so a core application is created, but no display
// is required.
QTEST_GUILESS_MAIN(TestSerialDriver)
#include "test_serial_driver.moc"
