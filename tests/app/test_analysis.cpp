// The analysis tools on the simulated adapter: identifier view, bus load and the
// polled controller status, find and copy.
#include "windowfixture.h"

#include "app/analysis/analysistools.h"
#include "app/analysis/busloadwindow.h"
#include "app/framelist/findwindow.h"
#include "app/framelist/framelistview.h"
#include "app/analysis/idstatsmodel.h"
#include "app/analysis/idstatswindow.h"
#include "capture/wirebits.h"
#include "monitor/framelistmodel.h"
#include "settings/analysissettings.h"
#include "settings/settingsstore.h"

#include <QClipboard>
#include <QLabel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTableView>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Feeds the simulated adapter text lines as a CAN adapter would send them and checks what the
// analysis windows make of the frames. Bytes go in at the driver, the main window picks them up on
// its own receive tick, and the tests wait with QTRY_ macros before reading the identifier model,
// bus load window, find window or clipboard. The period test injects nothing and relies on the
// simulator's own node. Simulator state and settings are shared between tests, so init() resets
// both before a new window is built.
void inject(const QByteArray& bytes)
{
    zsim_inject(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

class TestAnalysis : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so both drivers
    // in the period test start from the same state.
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void identifiersAndLoadIncludeFilteredFrames()
    {
        WindowFixture w;
        w.openQuiet();
        auto& tools = w.dlg->analysis();
        QCOMPARE(tools.busStatistics().bitRate(), std::optional<uint32_t>(500'000));

        // Only 0x123 is let into the list; the others still count.
        w.dlg->monitor().moveToFilter({0x123});
        // A line is 't' with three hex digits of identifier, or 'T' with eight, then a length
        // digit and the data. T1ABCDEF00 is therefore 0x1ABCDEF0 with no data, and t7FF0 is 0x7FF
        // with none: four frames of three identifiers.
        inject("t1232AA55\rt1232AA56\rT1ABCDEF00\rt7FF0\r");
        // The bytes are read on a later tick, so the test must wait for all four frames before it
        // looks at any count.
        QTRY_COMPARE(w.dlg->receivedFrames(), 4);
        w.dlg->findChild<QPushButton*>("identifiersButton")->click();
        IdStatsWindow& window = tools.identifierWindow();
        QVERIFY(window.isVisible());
        window.refresh();
        IdStatsModel& model = *window.model();
        // Three rows against two in the frame list show that the statistics are taken before the
        // filter: the list holds just the two 0x123 frames.
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 2);
        // Sorted by identifier, standard before extended.
        QCOMPARE(model.data(model.index(0, IdStatsModel::IDENTIFIER)).toString(), "123");
        QCOMPARE(model.data(model.index(0, IdStatsModel::COUNT)).toString(), "2");
        QCOMPARE(model.data(model.index(0, IdStatsModel::DATA)).toString(), "AA 56");
        // Bit n of the mask stands for data byte n. From AA 55 to AA 56 byte 0 stays and byte 1
        // changes, which gives 0b10.
        QCOMPARE(model.data(model.index(0, IdStatsModel::DATA), IdStatsModel::ChangedBytesRole).toInt(), 0b10);
        // The extended frame arrived before 0x7FF but sorts after it, so it is in row 2.
        QCOMPARE(model.data(model.index(2, IdStatsModel::IDENTIFIER)).toString(), "1ABCDEF0");

        const uint8_t a[8] = {0xAA, 0x55}, b[8] = {0xAA, 0x56}, none[8] = {};
        // The two 0x123 frames are counted apart because stuff bits depend on the payload and its
        // CRC, so frames of equal length may differ in bits on the wire.
        const uint64_t bits = frameWireBits(0x123, false, false, 2, a).total +
                              frameWireBits(0x123, false, false, 2, b).total +
                              frameWireBits(0x1ABCDEF0, true, false, 0, none).total +
                              frameWireBits(0x7FF, false, false, 0, none).total;
        QCOMPARE(tools.busStatistics().totalBits(), bits);

        window.close();
        QVERIFY(openSettingsStore()->contains("Identifiers/geometry"));
        // Clearing the frame list also drops the identifier statistics; refresh() brings the model
        // up to date before its rows are counted.
        w.click(IDC_CLEAR_LIST);
        window.refresh();
        QCOMPARE(model.rowCount(), 0);
    }

    // Each figure's column shows its header whole, units in one style, and the last
    // one takes no more than its header or the others need: a wide window leaves its
    // room at the right.
    void identifierColumnsFitTheirHeaders()
    {
        WindowFixture w;
        w.dlg->findChild<QPushButton*>("identifiersButton")->click();
        IdStatsWindow& window = w.dlg->analysis().identifierWindow();
        window.resize(1400, 400);
        // Section sizes are read once the window is exposed, when the layout has taken the new
        // width.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = window.findChild<QTableView*>("identifierTable");
        QHeaderView* header = table->horizontalHeader();
        int widest = 0;
        // The loop counts through the column enumerators, so the figure columns must stay
        // contiguous from COUNT to AGE.
        for (int column = IdStatsModel::COUNT; column <= IdStatsModel::AGE; ++column) {
            const QString name = table->model()->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column), qPrintable(name));
            // A unit belongs in one pair of brackets: a header ending in "(ms)" passes, one ending
            // in a bare " ms" fails.
            QVERIFY2(name.count('(') <= 1 && !name.contains(QRegularExpression(" (ms|s)$")), qPrintable(name));
            if (column < IdStatsModel::AGE)
                widest = std::max(widest, header->sectionSize(column));
        }
        // With a widest other column of 90 and a header hint of 60, AGE may take up to 90. A last
        // section stretched over the 1400 pixel window would break this bound.
        QVERIFY2(header->sectionSize(IdStatsModel::AGE) <= std::max(widest, header->sectionSizeHint(IdStatsModel::AGE)),
                 qPrintable(QString("%1 > %2").arg(header->sectionSize(IdStatsModel::AGE)).arg(widest)));
    }

    // The simulated node 0x100 sends every 10 ms. Our driver times its frames to the
    // microsecond, so the spread is nil; a driver that cannot time bytes gives the tick's
    // time, and the window then shows the mean period only and says why.
    void periodsOfASteadyNode_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("tickTimes");
        QTest::newRow("our driver") << QStringLiteral(ZENTARO_SIM_PATH) << false;
        QTest::newRow("a driver without byte times") << QStringLiteral(ZENTARO_SIM_PLAIN_PATH) << true;
    }
    void periodsOfASteadyNode()
    {
        QFETCH(QString, driver);
        QFETCH(bool, tickTimes);
        WindowFixture w(driver);
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, "500");
        w.click(IDC_OPEN);
        QVERIFY2(w.dlg->isChannelOpen(), qPrintable(w.messages.join('|')));
        IdStatsWindow& window = w.dlg->analysis().identifierWindow();
        window.present();
        IdStatsModel& model = *window.model();
        const auto cell = [&](int column) { return model.data(model.index(0, column)).toString(); };
        // The row count is tested first so that no cell is read from an empty model. Forty frames
        // at 10 ms take about 0.4 s, well within the 10 s limit.
        QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 0 && cell(IdStatsModel::COUNT).toInt() >= 40, 10'000);
        QCOMPARE(cell(IdStatsModel::IDENTIFIER), QString("100"));
        QCOMPARE(window.findChild<QLabel*>("tickTimesNote")->isVisible(), tickTimes);
        if (tickTimes) {
            // Right on average only: the first and last ticks bound it.
            QVERIFY(cell(IdStatsModel::PERIOD).toDouble() > 0);
            QCOMPARE(cell(IdStatsModel::PERIOD_MIN), QString());
            QCOMPARE(cell(IdStatsModel::PERIOD_MAX), QString());
            QCOMPARE(cell(IdStatsModel::JITTER), QString());
        } else {
            QCOMPARE(cell(IdStatsModel::PERIOD), QString("10.00"));
            QCOMPARE(cell(IdStatsModel::PERIOD_MIN), QString("10.00"));
            QCOMPARE(cell(IdStatsModel::PERIOD_MAX), QString("10.00"));
            QCOMPARE(cell(IdStatsModel::JITTER), QString("0.00"));
        }
        // The button that opened the channel also closes it, here before the fixture is destroyed.
        w.click(IDC_OPEN);
    }

    void polledStatusStaysOutOfTheInfoBox()
    {
        WindowFixture w;
        w.openQuiet();
        // Text left from opening the channel must not affect the later check that the box has no
        // "Status".
        w.click(IDC_CLEAR_INFO);
        BusLoadWindow& window = w.dlg->analysis().busLoadWindow();
        window.present();
        window.findChild<QCheckBox*>("pollStatus")->setChecked(true);
        QVERIFY(window.polling());
        // Waiting for a reply gives the next checks their meaning: the info box could be free of
        // "Status" simply because nothing had been answered yet.
        QTRY_VERIFY(window.health().known());
        QVERIFY(WindowFixture::written().contains("F\r"));
        QVERIFY(!w.info().contains("Status"));
        QVERIFY(!window.health().active(ControllerHealth::BusError));

        // The operator's own Status still shows its text, and updates the window too.
        window.findChild<QCheckBox*>("pollStatus")->setChecked(false);
        // Polling is switched off before the count is taken, so that the rise is tied to the
        // Status button and not to the next poll.
        const uint64_t replies = window.health().replies();
        w.click(IDC_STATUS);
        QTRY_VERIFY(w.info().contains("Status: "));
        QTRY_VERIFY(window.health().replies() > replies);
    }

    void findAndCopy()
    {
        WindowFixture w;
        w.openQuiet();
        // Rows 0 to 4 become 100 AA, 200 BB 01, 100 AB, extended 200 BB 02 and 200 BB 03. The
        // search below should thus hit rows 1, 3 and 4.
        inject("t1001AA\rt2002BB01\rt1001AB\rT000002002BB02\rt2002BB03\r");
        QTRY_COMPARE(w.dlg->monitor().frames().rowCount(), 5);
        w.dlg->findChild<QPushButton*>("findButton")->click();
        FindWindow& find = w.dlg->analysis().findWindow();
        QVERIFY(find.isVisible());
        find.findChild<QLineEdit*>("findIdentifier")->setText("200");
        find.findChild<QLineEdit*>("findData")->setText("BB ??");
        find.findNext();
        // The search goes on after findNext() returns; foundRow() is read only when it has ended.
        QTRY_VERIFY(!find.searching());
        QCOMPARE(find.foundRow(), size_t(1));
        find.findNext();
        QTRY_VERIFY(!find.searching());
        QCOMPARE(find.foundRow(), size_t(3));  // the extended 0x200 matches the identifier too
        find.findPrevious();
        QTRY_VERIFY(!find.searching());
        QCOMPARE(find.foundRow(), size_t(1));
        find.findPrevious();  // wraps to the end
        QTRY_VERIFY(!find.searching());
        QCOMPARE(find.foundRow(), size_t(4));

        // A single hex digit is no whole byte. The pattern is refused at once, so the status text
        // is read without waiting.
        find.findChild<QLineEdit*>("findData")->setText("B");
        find.findNext();
        QVERIFY(find.statusText().contains("half a byte"));

        auto* view = w.get<FrameListView>(IDC_FRAME_LIST);
        view->clearSelection();
        // The arguments are the first and last row, so two rows are selected.
        view->selectRows(0, 1);
        w.dlg->analysis().copySelection(false);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("In S  00000100 1 AA  0000\r\nIn S  00000200 2 BB 01  0000\r\n"));
        w.dlg->analysis().copySelection(true);
        // Each copied line ends in a newline; without SkipEmptyParts the last one would add an
        // empty third entry.
        const QStringList lines = QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Only the end is compared, because the line opens with a time in brackets that differs
        // from run to run.
        QVERIFY(lines[0].endsWith(") can0 100#AA R"));
        QVERIFY(lines[1].endsWith(") can0 200#BB01 R"));
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// its meta-object code needs the full class.
QTEST_MAIN(TestAnalysis)
#include "test_analysis.moc"
