// The transmit table on the simulated adapter: rows sent at their periods are listed
// "Out" and counted, Start All starts every row at one moment, a failing row stops alone
// with one message, and the table is kept.
#include "app/sending/transmittablewindow.h"
#include "app/signals/signaldatabases.h"
#include "windowfixture.h"

#include <QPushButton>
#include <QTableView>

#include <map>
#include <mutex>

namespace {

// Fixes the payload, so the bytes on the wire can be predicted: id 0x101 goes out as t1012ABCD,
// which is t, three id digits, DLC 2 and the bytes AB CD. A period of 0 makes a row manual.
TransmitRow row(uint32_t id, uint32_t periodMs, uint64_t count)
{
    TransmitRow r;
    r.frame.id = id;
    r.frame.dlc = 2;
    r.frame.data[0] = 0xAB;
    r.frame.data[1] = 0xCD;
    r.periodMs = periodMs;
    r.count = count;
    return r;
}

// Opens the table by clicking its button, as an operator would, and only then asks the window for
// it. The pointer is borrowed: use it only while the fixture lives.
TransmitTableWindow* openTable(WindowFixture& w)
{
    auto* button = w.dlg->findChild<QPushButton*>("openTransmitTable");
    button->click();
    TransmitTableWindow* table = w.dlg->transmitTable();
    return table;
}

// Counts by the text shown in column 0 of the monitor's frame list, which checks the listing apart
// from the window's own sentFrames() counter. Each comparison adds 1 or 0.
int outRows(WindowFixture& w)
{
    int count = 0;
    const auto& frames = w.dlg->monitor().frames();
    for (int i = 0; i < frames.rowCount(); ++i)
        count += frames.data(frames.index(i, 0), Qt::DisplayRole).toString() == "Out";
    return count;
}

}  // namespace

// Each test builds its own window and drives the table in it. Sending runs on another thread, so
// results are awaited with the QTRY macros and only then compared outright.
class TestTransmitTable : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test. The table is kept in the settings, so rows left by one test would
    // otherwise turn up in the next one's window.
    void init() { forgetSettings(); zsim_reset(); }

    void rowsSendAtTheirPeriods()
    {
        WindowFixture w;
        w.openQuiet();
        TransmitTableWindow* table = openTable(w);
        QVERIFY(table->isVisible());
        // The two timed rows send 4 + 3 = 7 frames, the total awaited below in both the counter
        // and the list.
        table->model().setRows({row(0x101, 5, 4), row(0x102, 0, 0), row(0x103, 1, 3)});
        table->startAll();
        QTRY_COMPARE_WITH_TIMEOUT(table->model().entry(0).accepted, uint64_t(4), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(table->model().entry(2).accepted, uint64_t(3), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(w.dlg->sentFrames(), 7, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(outRows(w), 7, 5000);
        QCOMPARE(table->model().entry(1).accepted, uint64_t(0));  // manual: only by hand
        // Takes the bytes only after all seven frames are counted. openQuiet() has already drained
        // the commands that opened the channel.
        const QByteArray written = WindowFixture::written();
        QCOMPARE(written.count("t1012ABCD\r"), 4);
        QCOMPARE(written.count("t1032ABCD\r"), 3);
        QVERIFY(!table->scheduler().stats(table->model().entry(0).key).running);

        // Space sends the current row once.
        auto* view = table->findChild<QTableView*>("transmitTable");
        view->setCurrentIndex(table->model().index(1, TransmitTableModel::Data));
        QTest::keyClick(view, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(table->model().entry(1).accepted, uint64_t(1), 5000);
        QCOMPARE(table->model().data(table->model().index(1, TransmitTableModel::Result), Qt::DisplayRole).toString(),
                 QString("accepted"));
        // An exact match works because the earlier written() emptied the record, leaving just the
        // frame sent by Space.
        QCOMPARE(WindowFixture::written(), QByteArray("t1022ABCD\r"));
        QVERIFY(w.messages.isEmpty());
    }

    // Message rows are bound before any row starts, so rows of one period fall due
    // together and go out in one write, however long binding took.
    void rowsStartTogether()
    {
        std::mutex mutex;  // outlives the window, whose sender's thread reports to it
        std::map<uint64_t, std::vector<int64_t>> dues;
        WindowFixture w;
        w.openQuiet();
        SignalDatabases* databases = SignalDatabases::of(w.dlg.get());
        QCOMPARE(databases->addFile(ZENTARO_SOURCE_DIR "/tests/sending/data/signalrows.dbc").errors, QStringList());
        TransmitTableWindow* table = openTable(w);
        table->model().setRows({row(0x101, 10, 3)});
        const DbcMessage* drive = databases->decoder().find(0x123, false);
        QVERIFY(drive);
        for (int i = 1; i <= 3; ++i) {
            // Row 0 is already there, so the message rows must land at 1, 2 and 3.
            QCOMPARE(table->addMessageRow(*drive), i);
            // Period and count are edited as text, as in a cell, to match row 0. Four rows of
            // three frames give the 12 awaited below.
            QVERIFY(table->model().setData(table->model().index(i, TransmitTableModel::Period), "10", Qt::EditRole));
            QVERIFY(table->model().setData(table->model().index(i, TransmitTableModel::Count), "3", Qt::EditRole));
        }
        // Set before startAll() so that no due time is missed. It is called on the sender's
        // thread, hence the lock.
        table->scheduler().setObserver([&](uint64_t key, int64_t due, int64_t, int64_t) {
            std::lock_guard lock(mutex);
            dues[key].push_back(due);
        });
        table->startAll();
        QTRY_COMPARE_WITH_TIMEOUT(w.dlg->sentFrames(), 12, 5000);
        // Detached before dues is read below without the lock.
        table->scheduler().setObserver({});
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('|')));
        // Due times are compared, not the moments of sending, so the match can be exact: all three
        // must agree in every row.
        const std::vector<int64_t> first = dues[table->model().entry(0).key];
        QCOMPARE(first.size(), size_t(3));
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(dues[table->model().entry(i).key], first);
    }

    // Many frames of a running row are in flight when the adapter starts refusing:
    // the row stops, shows the verdict, and one message says so.
    void refusedRowStopsWithOneMessage()
    {
        WindowFixture w;
        w.openQuiet();
        TransmitTableWindow* table = openTable(w);
        table->model().setRows({row(0x201, 1, 0), row(0x202, 0, 0)});
        table->startAll();
        // Lets a few frames through first, so the refusal meets a row that is already running.
        QTRY_VERIFY_WITH_TIMEOUT(table->model().entry(0).accepted >= 3, 5000);
        zsim_refuse_transmit(1);
        QTRY_COMPARE_WITH_TIMEOUT(w.messages.size(), 1, 5000);
        QVERIFY(w.messages[0].startsWith("Failed to send message"));
        QVERIFY(!table->scheduler().stats(table->model().entry(0).key).running);
        QCOMPARE(table->model().data(table->model().index(0, TransmitTableModel::Result), Qt::DisplayRole).toString(),
                 QString("refused"));
        const uint64_t accepted = table->model().entry(0).accepted;
        // At a period of 1 ms, 50 ms leaves room for dozens more sends. Unchanged counts show that
        // the row stopped and stayed silent.
        QTest::qWait(50);
        QCOMPARE(w.messages.size(), 1);
        QCOMPARE(table->model().entry(0).accepted, accepted);

        // The other row still sends.
        zsim_refuse_transmit(0);
        table->findChild<QTableView*>("transmitTable")->setCurrentIndex(table->model().index(1, 0));
        table->sendSelected();
        QTRY_COMPARE_WITH_TIMEOUT(table->model().entry(1).accepted, uint64_t(1), 5000);
        QCOMPARE(w.messages.size(), 1);
    }

    void tableIsKeptInTheSettings()
    {
        {
            // The inner scope destroys the first window, so the second can show these rows only if
            // they were stored.
            WindowFixture w;
            TransmitTableWindow* table = openTable(w);
            table->model().setRows({row(0x301, 20, 0)});
            table->addRow();
            // The word "manual" is expected to come back as period 0.
            QVERIFY(table->model().setData(table->model().index(1, TransmitTableModel::Period), "manual", Qt::EditRole));
        }
        WindowFixture w;
        TransmitTableWindow* table = openTable(w);
        QCOMPARE(table->model().rowCount(), 2);
        QVERIFY(table->model().entry(0).row == row(0x301, 20, 0));
        QCOMPARE(table->model().entry(1).row.periodMs, uint32_t(0));
    }
};

QTEST_MAIN(TestTransmitTable)
#include "test_transmittable.moc"
