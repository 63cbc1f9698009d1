// The link binds our drivers' arrival times when the library has them; with a library
// that lacks them (as a vendor's does), the bytes of a read take the read's moment.
#include "link/linktable.h"

#include <QTest>

#include <dlfcn.h>

#include <chrono>

namespace {

// Reads the same two injected lines through LinkTable from two builds of a simulated driver and
// checks the times given for their bytes. Control opens the library a second time, so the test can
// put bytes into the device that the link has open. Each injection and the read itself lie between
// two readings of the steady clock, and the reported times must fall between them.
uint64_t steadyMicros()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// The test's own hold on the library the link loaded: the same instance, for its control API.
class Control final {
public:
    // dlopen on a library already loaded gives the same instance and raises its count, which is
    // why the injected bytes reach the link. If the library or the symbol is missing, m_inject
    // stays null.
    explicit Control(const QByteArray& path) : m_library(dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL))
    {
        if (m_library)
            m_inject = reinterpret_cast<void (*)(const char*, size_t)>(dlsym(m_library, "zsim_inject"));
    }
    // Gives back this hold only; the library stays loaded while the link holds it.
    ~Control()
    {
        if (m_library)
            dlclose(m_library);
    }
    // A copy would close the same handle twice.
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    [[nodiscard]] bool isValid() const { return m_inject != nullptr; }
    // Calls the pointer unchecked, so isValid() must have been true.
    void inject(const QByteArray& bytes) const { m_inject(bytes.constData(), size_t(bytes.size())); }

private:
    void* m_library;
    void (*m_inject)(const char*, size_t) = nullptr;
};

}  // namespace

class TestLinkTableTimes final : public QObject {
    Q_OBJECT

private slots:
    void readTimes_data()
    {
        QTest::addColumn<QByteArray>("library");
        QTest::addColumn<bool>("timesBytes");
        QTest::newRow("our driver") << QByteArray(ZENTARO_SIM_PATH) << true;
        QTest::newRow("a driver without our extensions") << QByteArray(ZENTARO_SIM_PLAIN_PATH) << false;
    }
    void readTimes()
    {
        QFETCH(QByteArray, library);
        QFETCH(bool, timesBytes);
        QStringList messages;
        LinkTable link([&](const std::string& text) { messages << QString::fromStdString(text); });
        QVERIFY(link.bindDriver(library.toStdString()));
        QCOMPARE(messages, QStringList());
        QCOMPARE(link.timesBytes(), timesBytes);
        // Made after bindDriver so that the instance is the link's, and destroyed before the link.
        const Control control(library);
        QVERIFY(control.isValid());
        QCOMPARE(link.openBySerial("ZT4A7701"), FT_OK);
        QCOMPARE(link.setTimeouts(0, 0), FT_OK);

        // Two lines that arrive 20 ms apart, read together.
        const uint64_t first = steadyMicros();
        control.inject("F00\r");
        // Keeps the two time windows well apart, so one time for both lines can't pass as two.
        QTest::qSleep(20);
        const uint64_t second = steadyMicros();
        control.inject("V1013\r");
        const uint64_t injected = steadyMicros();
        DWORD waiting = 0;
        QCOMPARE(link.queueStatus(waiting), FT_OK);
        // "F00\r" is 4 bytes and "V1013\r" is 6, so 10 wait and the second line starts at offset
        // 4.
        QCOMPARE(waiting, DWORD(10));
        char buffer[16] = {};
        DWORD got = 0;
        // Taken after both injections, so a time from here on is the read's moment and not an
        // arrival.
        const uint64_t beforeRead = steadyMicros();
        QCOMPARE(link.readBytes(buffer, waiting, &got), FT_OK);
        const uint64_t afterRead = steadyMicros();
        QCOMPARE(got, DWORD(10));

        const auto runs = link.readTimes();
        if (timesBytes) {
            QCOMPARE(runs.size(), size_t(2));
            QCOMPARE(runs[0].offset, DWORD(0));
            QVERIFY(runs[0].micros >= first && runs[0].micros < second);
            QCOMPARE(runs[1].offset, DWORD(4));
            QVERIFY(runs[1].micros >= second && runs[1].micros <= injected);
        } else {
            QCOMPARE(runs.size(), size_t(1));
            QCOMPARE(runs[0].offset, DWORD(0));
            QVERIFY(runs[0].micros >= beforeRead && runs[0].micros <= afterRead);
        }

        // A read that brings nothing has no times.
        QCOMPARE(link.readBytes(buffer, 1, &got), FT_OK);
        QCOMPARE(got, DWORD(0));
        // The runs of the read before must be gone, not left over.
        QVERIFY(link.readTimes().empty());
        QCOMPARE(link.closeDevice(), FT_OK);
    }
};

QTEST_GUILESS_MAIN(TestLinkTableTimes)
#include "test_linktable_times.moc"
