// The bit sniffer and the signal finder windows on the simulated adapter: bits that
// change show, a button held while frames arrive is found, the draft it makes loads,
// and a search cancelled midway leaves what was found before. With
// ZENTARO_SCREENSHOTS set to a folder, both windows are saved there as pictures.
#include "windowfixture.h"

#include "analysis/bitsniffer.h"
#include "app/analysis/bitgrid.h"
#include "app/analysis/bitsnifferwindow.h"
#include "app/analysis/findersearch.h"
#include "app/analysis/signalfinderwindow.h"
#include "dbc/dbcreader.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <chrono>
#include <future>

namespace {

// Feeds adapter text through the simulator and checks what the bit sniffer and the signal finder
// make of it. One identifier carries a button bit among noise, the other noise alone, and a
// running serial number keeps the payloads moving from batch to batch. Frames arrive
// asynchronously, so each batch is followed by a wait for the main window's frame count before the
// next click or check. A search runs in the background until searching() turns false, and a hook
// in it lets a test hold it in place.
void inject(const QByteArray& bytes)
{
    zsim_inject(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// `count` frames of 0x321 with bit 2 of byte 0 as given and the rest changing,
// then the same of 0x322 with only noise.
QByteArray frames(int count, bool pressed, int& serial)
{
    QByteArray lines;
    for (int i = 0; i < count; ++i, ++serial) {
        // The mask clears bit 2, so noise cannot imitate the button. Serial 1 gives 73, or 0x49,
        // which is sent as 49 when released and as 4D when pressed.
        const int noise = (serial * 73) & 0xFB;
        // The line is t, three hex digits of identifier, one digit of length, then the data:
        // t32124901 for serial 1 released. Byte 1 is the serial itself and so counts up.
        lines += QString::asprintf("t3212%02X%02X\r", (noise | (pressed ? 4 : 0)) & 0xFF, serial & 0xFF).toLatin1();
        lines += QString::asprintf("t3221%02X\r", (serial * 37) & 0xFF).toLatin1();
    }
    return lines;
}

// Three presses of the button, Pressed held down meanwhile, among frames of both identifiers.
void holdButton(WindowFixture& w, SignalFinderWindow& window)
{
    // One click sets Pressed and the next releases it. The waiting macros return from the function
    // they stand in when they fail, so this helper has to be void.
    auto* pressed = window.findChild<QPushButton*>("pressedButton");
    int serial = 0;
    int expected = 0;
    for (int round = 0; round < 3; ++round) {
        inject(frames(15, false, serial));
        // Both identifiers count, so 15 rounds of frames() add 30. The whole run comes to 3 * (30
        // + 20) + 30 = 180 frames.
        expected += 30;
        QTRY_COMPARE(w.dlg->receivedFrames(), expected);
        // Clicked after the released frames have all arrived; earlier, some of them would be taken
        // in while Pressed was already down.
        pressed->click();
        inject(frames(10, true, serial));
        expected += 20;
        QTRY_COMPARE(w.dlg->receivedFrames(), expected);
        pressed->click();
    }
    inject(frames(15, false, serial));
    expected += 30;
    QTRY_COMPARE(w.dlg->receivedFrames(), expected);
}

void screenshot(QWidget& window, const char* name)
{
    const QByteArray folder = qgetenv("ZENTARO_SCREENSHOTS");
    if (!folder.isEmpty())
        QVERIFY(window.grab().save(QString::fromLocal8Bit(folder) + "/" + name));
}

}  // namespace

class TestFinderWindows : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void snifferShowsChangingBits()
    {
        WindowFixture w;
        w.openQuiet();
        w.dlg->findChild<QPushButton*>("bitSnifferButton")->click();
        auto* window = w.dlg->findChild<BitSnifferWindow*>("bitSnifferWindow");
        QVERIFY(window);
        QVERIFY(window->isVisible());
        int serial = 0;
        inject(frames(20, false, serial));
        QTRY_COMPARE(w.dlg->receivedFrames(), 40);
        window->refresh();
        QCOMPARE(window->grid()->rowCount(), 2);
        const auto& records = window->sniffer().records();
        QCOMPARE(records.size(), size_t{2});
        // The order of the records is left open, so the identifier is looked up.
        const SniffedId& first = records[0].id == 0x321 ? records[0] : records[1];
        QCOMPARE(first.count, uint64_t{20});
        // Byte 1 counts: named as a counter, not lit.
        QCOMPARE(first.patterns.patterns().size(), size_t{1});
        // Byte 1 covers bits 8 to 15, so the counter's first bit is 8.
        QCOMPARE(first.patterns.patterns()[0].firstBit, uint8_t{8});
        // The low eight bits are byte 0. All of its noise lies within 0xFB, and bit 2 stays 0
        // because these frames were made with the button released.
        QVERIFY(first.changed & 0xFB);
        QVERIFY(!(first.changed & 0x04));
        screenshot(*window, "bitsniffer.png");
        screenshot(*w.dlg, "mainwindow.png");

        window->findChild<QPushButton*>("markNoiseButton")->click();
        inject(frames(20, false, serial));
        QTRY_COMPARE(w.dlg->receivedFrames(), 80);
        // Either identifier will do as the first record, since both carry changing bits.
        QVERIFY(window->sniffer().records()[0].noise != 0);
        window->findChild<QPushButton*>("forgetNoiseButton")->click();
        QCOMPARE(window->sniffer().records()[0].noise, uint64_t{0});
    }

    void finderFindsTheHeldButton()
    {
        WindowFixture w;
        w.openQuiet();
        w.dlg->findChild<QPushButton*>("signalFinderButton")->click();
        auto* window = w.dlg->findChild<SignalFinderWindow*>("signalFinderWindow");
        QVERIFY(window);
        holdButton(w, *window);
        window->findChild<QPushButton*>("findSignalsButton")->click();
        QVERIFY(window->searching());
        QTRY_VERIFY(!window->searching());
        QVERIFY(!window->ranking().empty());
        const FieldCandidate& best = window->ranking().front();
        QCOMPARE(best.id, 0x321u);
        // Bit 2 of byte 0 is 1 in the pressed frames and 0 in the others, which is why a single
        // bit matches perfectly and scores 1.0.
        QCOMPARE(best.startBit, uint16_t{2});
        QCOMPARE(best.length, uint8_t{1});
        QCOMPARE(best.score, 1.0);
        screenshot(*window, "signalfinder.png");

        window->addToDraft(0, "Horn", "");
        QTemporaryDir dir;
        QVERIFY(window->writeDraft(dir.filePath("draft.dbc")));
        // Reading the draft back with the program's own reader shows that it parses and holds the
        // one message added.
        const DbcReadResult read = readDbcFile(dir.filePath("draft.dbc").toStdString());
        QVERIFY(read.database);
        QCOMPARE(read.database->messages.size(), size_t{1});
        QCOMPARE(read.database->messages[0].id, 0x321u);
        QCOMPARE(read.database->messages[0].signalList.at(0).name, std::string("Horn"));
    }

    // The search is held at its first report of progress until the test has pressed
    // Cancel, so the cancel lands midway whatever the machine's speed.
    void cancelKeepsTheResultsBefore()
    {
        WindowFixture w;
        w.openQuiet();
        w.dlg->findChild<QPushButton*>("signalFinderButton")->click();
        auto* window = w.dlg->findChild<SignalFinderWindow*>("signalFinderWindow");
        holdButton(w, *window);
        auto* find = window->findChild<QPushButton*>("findSignalsButton");
        auto* cancel = window->findChild<QPushButton*>("cancelFindButton");
        auto* status = window->findChild<QLabel*>("finderStatus");
        auto* progress = window->findChild<QProgressBar*>("finderProgress");
        QVERIFY(!cancel->isEnabled());

        // Each call makes a new promise, as a promise can be fulfilled once. The first call has no
        // earlier results to keep and the second does, which is why the two status texts differ.
        const auto cancelMidway = [&] {
            std::promise<void> cancelled;
            std::shared_future<void> go = cancelled.get_future().share();
            window->search().setStepHook([go](double) { go.wait_for(std::chrono::seconds(30)); });
            find->click();
            QVERIFY(window->searching());
            QVERIFY(!find->isEnabled());
            QVERIFY(progress->isVisible());
            cancel->click();
            cancelled.set_value();
            QTRY_VERIFY_WITH_TIMEOUT(!window->searching(), 30'000);
            // Taken off once the search has ended, so the hook is not swapped while the search may
            // still call it.
            window->search().setStepHook({});
            QVERIFY(find->isEnabled());
            QVERIFY(!cancel->isEnabled());
            QVERIFY(!progress->isVisible());
        };
        cancelMidway();
        QVERIFY(window->ranking().empty());
        QCOMPARE(status->text(), QString("Search cancelled."));

        find->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window->searching(), 30'000);
        // A copy, so the later comparison does not depend on what the window does to its own
        // ranking.
        const std::vector<FieldCandidate> before = window->ranking();
        QVERIFY(!before.empty());
        QCOMPARE(before.front().id, 0x321u);

        cancelMidway();
        QCOMPARE(window->ranking().size(), before.size());
        QCOMPARE(window->ranking().front().startBit, before.front().startBit);
        QCOMPARE(status->text(), QString("Search cancelled; the results of the search before stay."));
    }
};

QTEST_MAIN(TestFinderWindows)
#include "test_finderwindows.moc"
