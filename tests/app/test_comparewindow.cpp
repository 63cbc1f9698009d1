// The capture comparison window as an operator uses it: two small captures with a
// known difference, compared as two files and as two stretches of the frame list;
// what is not a capture file refused; a comparison cancelled midway.
#include "windowfixture.h"

#include "app/analysis/capturecomparewindow.h"
#include "app/analysis/capturesourcebox.h"
#include "app/analysis/signalfinderwindow.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <map>

// Builds pairs of synthetic captures that differ in a chosen way, compares them in the window and
// checks both the difference found and the table row that shows it. Streams describe periodic
// frames, which become timed log text, then a file, and then one side of the comparison. A
// comparison runs in the background: compare() says whether it started, and the tests wait for
// comparing() to turn false before they read differences(). The metatype declaration lets a
// difference kind be a test column.
Q_DECLARE_METATYPE(DifferenceKind)

namespace {

constexpr int SECONDS = 2;      // each capture's length
// Must stay larger than SECONDS, so that A's frames, which end before second 2, and B's, which
// begin at second 10, fall into separate stretches.
constexpr int B_LATER = 10;     // seconds B starts after A in the frame list

// One identifier every `periodMs`, its payload of `dlc` bytes made by `payload(i, data)`.
struct Stream {
    uint32_t id;
    int periodMs;
    // At most 8, the size of the buffer that lines() hands to the payload function.
    int dlc;
    // The buffer arrives zeroed for each frame, so bytes a payload leaves unwritten are 0.
    std::function<void(int, uint8_t*)> payload;
};
using Streams = std::vector<Stream>;
// What a case changes of the streams both captures share.
using Change = std::function<void(Streams& a, Streams& b)>;

// The cases address these by position: index 0 is 0x100, index 1 is 0x200. Over two seconds they
// give 200 and 100 frames. 0x200 keeps the same payload throughout, so a change made to it stands
// out.
Streams shared()
{
    return {{0x100, 10, 8,
             [](int i, uint8_t* d) {
                 d[0] = uint8_t(i);
                 d[1] = uint8_t(i * 37);
             }},
            {0x200, 20, 4, [](int, uint8_t* d) { d[2] = 0x42; }}};
}

// candump log lines in time order, the first at `startSeconds`.
std::map<int64_t, QByteArray> lines(const Streams& streams, int startSeconds)
{
    std::map<int64_t, QByteArray> byTime;
    for (size_t s = 0; s < streams.size(); ++s) {
        const Stream& stream = streams[s];
        // The end is exclusive: a period of 50 ms gives i from 0 to 39, the 40 frames that the
        // data rows expect.
        for (int i = 0; i * stream.periodMs < SECONDS * 1000; ++i) {
            uint8_t data[8] = {};
            stream.payload(i, data);
            QByteArray hex;
            // Setting bit 8 forces three hex digits, of which the last two are kept, so 5 becomes
            // 105 and then 05 with its leading zero.
            for (int b = 0; b < stream.dlc; ++b)
                hex += QByteArray::number(data[b] | 0x100, 16).right(2).toUpper();
            const int64_t micros = int64_t(startSeconds) * 1'000'000 + int64_t(i) * stream.periodMs * 1000;
            const auto seconds = static_cast<long long>(1'700'000'000 + micros / 1'000'000);
            const auto part = static_cast<long long>(micros % 1'000'000);
            // The key leaves 16 places in each microsecond for the stream's index. At time 0 the
            // two shared streams get keys 0 and 1; with time alone as the key, the later stream
            // would overwrite the earlier. This holds for up to 16 streams.
            byTime[micros * 16 + int64_t(s)] =
                QString::asprintf("(%lld.%06lld) can0 %03X#", seconds, part, stream.id).toLatin1() + hex + "\n";
        }
    }
    return byTime;
}

// Returns the full path, or an empty string when the file cannot be opened. The file closes on
// return, so the text is written out before a caller uses the path.
QString write(const QTemporaryDir& dir, const QString& name, const std::map<int64_t, QByteArray>& byTime)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    for (const auto& [time, line] : byTime)
        file.write(line);
    return file.fileName();
}

// Goes through the finder's button, as the comparison window is reached from there. The reference
// must not be used after w is gone.
CaptureCompareWindow& openWindow(WindowFixture& w)
{
    w.dlg->findChild<QPushButton*>("signalFinderButton")->click();
    auto* finder = w.dlg->findChild<SignalFinderWindow*>("signalFinderWindow");
    finder->findChild<QPushButton*>("compareCapturesButton")->click();
    return finder->compareWindow();
}

}  // namespace

class TestCompareWindow : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each data row, so simulator state and settings do not leak between
    // rows. The two passes inside showsKnownDifferences share one run of it.
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void showsKnownDifferences_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<uint>("id");
        QTest::addColumn<DifferenceKind>("kind");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("inA");
        QTest::addColumn<QString>("inB");
        QTest::addColumn<bool>("first");  // stronger than anything else found
        const Stream extra{0x300, 50, 2, [](int i, uint8_t* d) { d[0] = uint8_t(i); }};
        QTest::newRow("identifier only in A")
            << Change([extra](Streams& a, Streams&) { a.push_back(extra); }) << 0x300u << DifferenceKind::OnlyInA
            << "frame" << "40 frames" << "absent" << true;
        QTest::newRow("identifier only in B")
            << Change([extra](Streams&, Streams& b) { b.push_back(extra); }) << 0x300u << DifferenceKind::OnlyInB
            << "frame" << "absent" << "40 frames" << true;
        QTest::newRow("length changed") << Change([](Streams&, Streams& b) { b[1].dlc = 6; }) << 0x200u
                                        << DifferenceKind::LengthChanged << "frame" << "4 bytes" << "6 bytes" << true;
        QTest::newRow("period changed") << Change([](Streams&, Streams& b) { b[1].periodMs = 50; }) << 0x200u
                                        << DifferenceKind::PeriodChanged << "frame" << "every 20.0 ms"
                                        << "every 50.0 ms" << true;
        // The payload sets 0x20 in every second frame, so the bit differs between each frame and
        // the next, hence 100 %. Its number is 3 * 8 + 5 = 29.
        QTest::newRow("bit constant in A changes in B")
            << Change([](Streams&, Streams& b) {
                   b[1].payload = [](int i, uint8_t* d) {
                       d[2] = 0x42;
                       d[3] = i % 2 ? 0x20 : 0;
                   };
               })
            << 0x200u << DifferenceKind::ConstantInA << "bit 29 (byte 3 bit 5)" << "constant 0"
            << "changes in 100.0 % of frames" << true;
        // 0x42 becomes 0x43, which raises bit 0 of byte 2, number 2 * 8 + 0 = 16, and leaves it
        // constant on both sides.
        QTest::newRow("bit constant at another level")
            << Change([](Streams&, Streams& b) { b[1].payload = [](int, uint8_t* d) { d[2] = 0x43; }; }) << 0x200u
            << DifferenceKind::LevelChanged << "bit 16 (byte 2 bit 0)" << "constant 0" << "constant 1" << true;
        // i % 16 runs from 0 to 15, giving 00..0F in A and 40..4F in B. Bit 6 of the byte is then
        // also constant 0 in A and constant 1 in B, so another difference may rank higher and
        // first is false.
        QTest::newRow("byte values in other ranges")
            << Change([](Streams& a, Streams& b) {
                   a[0].payload = [](int i, uint8_t* d) { d[5] = uint8_t(i % 16); };
                   b[0].payload = [](int i, uint8_t* d) { d[5] = uint8_t(0x40 + i % 16); };
               })
            << 0x100u << DifferenceKind::RangeChanged << "byte 5" << "00..0F" << "40..4F" << false;
    }

    void showsKnownDifferences()
    {
        QFETCH(Change, change);
        QFETCH(uint, id);
        QFETCH(DifferenceKind, kind);
        QFETCH(QString, where);
        QFETCH(QString, inA);
        QFETCH(QString, inB);
        QFETCH(bool, first);
        Streams a = shared();
        Streams b = shared();
        change(a, b);
        QTemporaryDir dir;
        // The same pair must give the same result from either source, each time in a fresh window.
        for (const bool fromFiles : {true, false}) {
            WindowFixture w;
            CaptureCompareWindow& window = openWindow(w);
            if (fromFiles) {
                window.side(0).chooseFile(write(dir, "a.log", lines(a, 0)));
                window.side(1).chooseFile(write(dir, "b.log", lines(b, 0)));
            } else {
                // Both in the frame list, B ten seconds after A.
                std::map<int64_t, QByteArray> both = lines(a, 0);
                // merge() would leave out lines whose keys are already present, but B's keys start
                // at 160,000,000 while A's stay below 32,000,000.
                both.merge(lines(b, B_LATER));
                QVERIFY(w.dlg->openCapture(write(dir, "both.log", both)));
                // The capture loads in the background, and the stretches need all its frames in
                // the list.
                QTRY_VERIFY_WITH_TIMEOUT(!w.dlg->isLoadingCapture(), 30'000);
                window.side(0).chooseStretch(0, B_LATER);
                window.side(1).chooseStretch(B_LATER, 2 * B_LATER);
            }
            QVERIFY(window.compare());
            QTRY_VERIFY_WITH_TIMEOUT(!window.comparing(), 30'000);
            QVERIFY2(w.prompt.messages.isEmpty(), qPrintable(w.prompt.messages.join('\n')));

            const std::vector<CaptureDifference>& found = window.differences();
            const auto stronger = [](const CaptureDifference& l, const CaptureDifference& r) {
                return l.strength > r.strength;
            };
            // Strongest first; equal strengths may stand in either order.
            QVERIFY(std::is_sorted(found.begin(), found.end(), stronger));
            const auto hit = std::find_if(found.begin(), found.end(), [&](const CaptureDifference& d) {
                return d.id == id && d.kind == kind;
            });
            QVERIFY2(hit != found.end(), fromFiles ? "files" : "frame list");
            if (first)
                QCOMPARE(hit - found.begin(), 0);
            // The list shows it as found, A beside B.
            auto* table = window.findChild<QTableWidget*>("differenceTable");
            // Table rows follow the order of differences(), so the position of the hit is also its
            // row.
            const int row = int(hit - found.begin());
            QCOMPARE(table->rowCount(), int(found.size()));
            QCOMPARE(table->item(row, 0)->text(), "0x" + QString("%1").arg(id, 3, 16, QLatin1Char('0')).toUpper());
            QCOMPARE(table->item(row, 1)->text(), where);
            QCOMPARE(table->item(row, 2)->text(), QString(differenceKindText(kind)));
            QCOMPARE(table->item(row, 3)->text(), inA);
            QCOMPARE(table->item(row, 4)->text(), inB);
            // With ZENTARO_SCREENSHOTS set to a folder, the window is saved there as a picture.
            const QString folder = qEnvironmentVariable("ZENTARO_SCREENSHOTS");
            // Only the first pass saves, as the second would write to the same file name.
            if (!folder.isEmpty() && fromFiles)
                QVERIFY(window.grab().save(folder + "/compare-" + QTest::currentDataTag() + ".png"));
        }
    }

    void refusesWhatIsNoCaptureFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing.log" << "does not exist";
        QTest::newRow("a folder") << "folder" << "is a folder, not a regular file";
        QTest::newRow("not a capture") << "notes.log" << "not a capture file";
    }

    void refusesWhatIsNoCaptureFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        QFile notes(dir.filePath("notes.log"));
        // The name ends in .log like a real capture, so it is the content that has to give it
        // away.
        QVERIFY(notes.open(QIODevice::WriteOnly) && notes.write("shopping list\nmilk\n") > 0);
        // The file object lives on to the end of the test, so the text must be flushed by hand
        // before the window reads it.
        notes.close();
        WindowFixture w;
        CaptureCompareWindow& window = openWindow(w);
        // Side A is valid, so the refusal can only come from side B.
        window.side(0).chooseFile(write(dir, "a.log", lines(shared(), 0)));
        window.side(1).chooseFile(dir.filePath(name));
        QVERIFY(!window.compare());
        QVERIFY(!window.comparing());
        QCOMPARE(w.prompt.messages.size(), 1);
        QVERIFY2(w.prompt.messages[0].contains(reason), qPrintable(w.prompt.messages[0]));
    }

    // The job is held at its first look at a cancel until the test has cancelled, so
    // the cancel lands midway whatever the machine's speed.
    void cancelKeepsTheListBefore()
    {
        QTemporaryDir dir;
        Streams b = shared();
        // The changed length guarantees a first list with something in it, without which keeping
        // the list would prove nothing.
        b[1].dlc = 6;
        WindowFixture w;
        CaptureCompareWindow& window = openWindow(w);
        window.side(0).chooseFile(write(dir, "a.log", lines(shared(), 0)));
        window.side(1).chooseFile(write(dir, "b.log", lines(b, 0)));
        QVERIFY(window.compare());
        QTRY_VERIFY_WITH_TIMEOUT(!window.comparing(), 30'000);
        const size_t before = window.differences().size();
        QVERIFY(before > 0);

        std::promise<void> cancelled;
        std::shared_future<void> go = cancelled.get_future().share();
        // The hook holds its own copy of the shared future. It has to run outside this thread,
        // which goes on to press Cancel while the job waits; the 30 seconds bound that wait.
        window.job().setStepHook([go] { go.wait_for(std::chrono::seconds(30)); });
        QVERIFY(window.compare());
        QVERIFY(window.comparing());
        window.findChild<QPushButton*>("cancelCompareButton")->click();
        // Released after the click, so the job finds the cancel already set when it goes on. The
        // other way round it could finish first.
        cancelled.set_value();
        QTRY_VERIFY_WITH_TIMEOUT(!window.comparing(), 30'000);
        QCOMPARE(window.differences().size(), before);
        QCOMPARE(window.findChild<QTableWidget*>("differenceTable")->rowCount(), int(before));
        QCOMPARE(window.findChild<QLabel*>("compareStatus")->text(),
                 QString("Comparison cancelled; the list before it stays."));
        QVERIFY(window.findChild<QPushButton*>("compareButton")->isEnabled());
    }
};

QTEST_MAIN(TestCompareWindow)
#include "test_comparewindow.moc"
