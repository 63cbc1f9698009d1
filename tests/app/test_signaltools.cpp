// The signal tools on the simulated adapter: DBC files loaded and remembered, the
// selected frame's decoded values, and plots filled from the capture and live.
#include "windowfixture.h"

#include "app/framelist/framelistview.h"
#include "app/signals/plotwidget.h"
#include "app/signals/plotwindow.h"
#include "app/signals/signaldatabases.h"
#include "app/signals/signalswindow.h"
#include "settings/settingsstore.h"
#include "settings/signalsettings.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sys/stat.h>

namespace {

const QString BUS_DBC = QStringLiteral(ZENTARO_SOURCE_DIR "/resources/simulated-bus.dbc");

// Saves a window's picture when ZENTARO_SCREENSHOTS names a folder.
void screenshot(QWidget* window, const QString& name)
{
    // An unset variable reads as an empty string, so a normal run writes no pictures.
    const QString dir = qEnvironmentVariable("ZENTARO_SCREENSHOTS");
    if (!dir.isEmpty())
        window->grab().save(dir + "/" + name + ".png");
}

// Looks only in the dialog and in the top-level windows whose parent it is, so that other windows
// of the process cannot match. The result is null when nothing fits.
template <class T>
T* find(const WindowFixture& w, const char* name)
{
    T* found = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top == w.dlg.get() || top->parentWidget() == w.dlg.get()) {
            // findChild does not consider the object it is called on, so the window's own name is
            // compared first. A window with the right name but another type gives null.
            found = top->objectName() == name ? qobject_cast<T*>(top) : top->findChild<T*>(name);
            if (found)
                break;
        }
    }
    if (!found)
        found = w.dlg->findChild<T*>(name);
    return found;
}

// Clicks the frame-list row that holds the first frame of `id`; false when there is none.
bool clickFrame(WindowFixture& w, uint32_t id)
{
    auto* view = w.get<FrameListView>(IDC_FRAME_LIST);
    const auto& frames = w.dlg->monitor().frames();
    for (size_t row = 0; row < frames.store().size(); ++row) {
        if (frames.frameRow(row).id != id)
            continue;
        // Scrolling comes first, because a row outside the viewport cannot be clicked and the
        // position below is counted from the first visible row.
        view->scrollToRow(static_cast<int>(row));
        // The middle of the row. With rows 20 pixels high, row 12 under a first visible row 10 is
        // clicked at 2 * 20 + 10 = 50.
        const int y = (static_cast<int>(row) - view->firstVisibleRow()) * view->rowHeight() + view->rowHeight() / 2;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, y));
        // Frames may still be arriving, so the result says whether the click really landed on the
        // wanted row.
        return view->currentRow() == static_cast<int>(row);
    }
    return false;
}

// Looks a signal up by the name in column 0, so the checks do not depend on the order of rows. The
// text for a missing signal makes the comparison fail readably, where a null item would crash.
QString cell(QTableWidget* table, const QString& signal, int column)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == signal)
            return table->item(row, column)->text();
    return "(missing)";
}

} // namespace

// The tests run the simulated adapter with real traffic, so they wait for conditions instead of
// fixed times and compare against the frames that actually arrived.
class TestSignalTools : public QObject {
    Q_OBJECT

private slots:
    // Loaded files and window sizes are remembered between windows, so each test starts with
    // forgotten settings and a reset adapter.
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void decodesSelectedFrameAndRemembersFiles()
    {
        QTemporaryDir dir;
        const QString broken = dir.filePath("broken.dbc");
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The bracket after "1,0" is left open. In the third line the parser meets "[" at
            // column 22 where ")" should be, which is the place the status text has to name.
            f.write("VERSION \"\"\nBO_ 1 M: 8 X\n SG_ S : 0|8@1+ (1,0 [0|0] \"\" X\n");
        }
        {
            WindowFixture w;
            w.dlg->findChild<QPushButton*>("signalsButton")->click();
            auto* window = find<SignalsWindow>(w, "signalsWindow");
            QVERIFY(window && window->isVisible());
            QVERIFY(window->isWindow());
            // Stands in for the file dialog and hands over both files at once. The broken one must
            // not keep the good one from loading, so one file is listed and one is reported.
            w.prompt.toRead = [&](const QString&) { return QStringList{BUS_DBC, broken}; };
            window->findChild<QPushButton*>("loadDbc")->click();
            QCOMPARE(window->findChild<QListWidget*>("dbcFiles")->count(), 1);
            // The file's name, its place in the tooltip.
            QListWidgetItem* listed = window->findChild<QListWidget*>("dbcFiles")->item(0);
            QVERIFY2(listed->text().startsWith("simulated-bus.dbc ("), qPrintable(listed->text()));
            QCOMPARE(listed->toolTip(), BUS_DBC);
            QCOMPARE(window->findChild<QLabel*>("dbcStatus")->text(),
                     QString("Not loaded: broken.dbc: line 3, column 22: expected ')'"));

            w.type(IDC_DEVICE, FIRST_ADAPTER);
            w.type(IDC_BITRATE, "500");
            w.click(IDC_OPEN);
            // More than 40 rows give the bus time to bring both identifiers that are clicked
            // below.
            QTRY_VERIFY_WITH_TIMEOUT(w.dlg->monitor().frames().rowCount() > 40, 5000);

            // Values follow the clicked row; each look is made before the next tick can land.
            QVERIFY(clickFrame(w, 0x18FEF100));
            auto* values = window->findChild<QTableWidget*>("signalValues");
            const FrameRow& frame = w.dlg->monitor().frames().frameRow(
                static_cast<size_t>(w.get<FrameListView>(IDC_FRAME_LIST)->currentRow()));
            // Computed from the raw bytes, apart from the decoder: bytes 1 and 2, low byte first,
            // in steps of 1/256. The bytes 80 3C make 0x3C80 = 15488, which is 60.5 km/h.
            const double speed = (frame.data[1] | frame.data[2] << 8) / 256.0;
            QCOMPARE(values->rowCount(), 3);
            QCOMPARE(cell(values, "Speed", 1), QString::number(speed, 'g', 15));
            QCOMPARE(cell(values, "Speed", 2), QString("km/h"));
            QCOMPARE(cell(values, "SpeedControl", 3), QString("Active"));
            QCOMPARE(cell(values, "Brake", 3), QString("Not available"));
            QVERIFY(window->findChild<QLabel*>("decodedFrame")->text().contains("VehicleSpeedFrame"));
            screenshot(window, "decoded-signals");

            // The analysis views reach the same decoder through the window.
            QCOMPARE(SignalDatabases::of(w.dlg.get())->decode(frame).size(), size_t{3});

            // A second frame with another identifier shows that the table follows the selection
            // and does not keep the first frame's signals.
            QVERIFY(clickFrame(w, 0x2A5));
            QCOMPARE(cell(values, "FirstLetter", 3), QString("Z"));
            // An unusual size, so that finding it again in the next window cannot be a default.
            window->resize(610, 470);
            window->close();
        }
        // The first window is gone by now, so whatever this one knows comes from the settings.
        // Only the file that loaded was remembered, and not the broken one.
        WindowFixture again;
        SignalDatabases* databases = SignalDatabases::of(again.dlg.get());
        QVERIFY(databases);
        QCOMPARE(databases->files().size(), size_t{1});
        QCOMPARE(databases->files()[0].path, BUS_DBC);
        again.dlg->findChild<QPushButton*>("signalsButton")->click();
        QCOMPARE(find<SignalsWindow>(again, "signalsWindow")->size(), QSize(610, 470));
    }

    // Remembered files are read at start-up: a FIFO among them is refused at once
    // (the window still appears), and a file that loads with signals that can never
    // decode is said in the info box, there and when it is loaded again by hand.
    void rememberedFilesSayWhatIsWrong()
    {
        QTemporaryDir dir;
        const QString pipe = dir.filePath("pipe.dbc");
        // Nobody has the pipe open for writing, so a plain blocking open for reading would wait
        // forever and the window would never appear.
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        const QString wide = dir.filePath("wide.dbc");
        {
            QFile f(wide);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Far takes the bits 56 to 63, but a message of 2 bytes ends at bit 15. Near takes the
            // bits 0 to 7 and fits, so the warning has to count 1 signal.
            f.write("VERSION \"\"\nBO_ 291 Short: 2 X\n SG_ Far : 56|8@1+ (1,0) [0|0] \"\" X\n"
                    " SG_ Near : 0|8@1+ (1,0) [0|0] \"\" X\n");
        }
        // Written before the window is built, because the remembered files are read while it
        // starts.
        openSettingsStore()->setValue(QString("%1/%2").arg(SignalSettings::GROUP, SignalSettings::FILES),
                                      QStringList{pipe, wide, BUS_DBC});
        const QString warning = "DBC warning: wide.dbc: 1 signal lies beyond its message's length and is never "
                                "decoded: Short.Far (start bit 56, 8 bits; the message has 2 bytes)";

        WindowFixture w;
        QVERIFY(w.dlg->isVisible());
        QVERIFY2(w.info().contains("DBC not loaded: pipe.dbc: the file is a FIFO (named pipe), not a regular file"),
                 qPrintable(w.info()));
        QCOMPARE(w.info().count(warning), 1);
        // The pipe is refused, while the file with the warning still counts as loaded next to the
        // simulated bus.
        QCOMPARE(SignalDatabases::of(w.dlg.get())->files().size(), size_t{2});

        w.dlg->findChild<QPushButton*>("signalsButton")->click();
        auto* window = find<SignalsWindow>(w, "signalsWindow");
        w.prompt.toRead = [&](const QString&) { return QStringList{wide}; };
        window->findChild<QPushButton*>("loadDbc")->click();
        // Loading the same file by hand says the warning once more, so the count goes from 1 to 2.
        // The status line stays empty since nothing failed to load.
        QCOMPARE(w.info().count(warning), 2);
        QCOMPARE(window->findChild<QLabel*>("dbcStatus")->text(), QString());
    }

    // Before any signal is ticked, and with a file's names listed: every name shows
    // whole, and the raw byte's identifier shows its hint whole.
    void plotWindowShowsNamesWhole()
    {
        WindowFixture w;
        QCOMPARE(SignalDatabases::of(w.dlg.get())->addFile(BUS_DBC).errors, QStringList());
        w.dlg->findChild<QPushButton*>("plotsButton")->click();
        auto* window = find<PlotWindow>(w, "plotWindow");
        window->resize(900, 500);
        // The column widths depend on the window's real size, so they are looked at only after it
        // is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* tree = window->findChild<QTreeWidget*>("plotSignals");
        QVERIFY(tree->topLevelItemCount() > 0);
        const QAbstractItemView* view = tree;  // the widest text per column, public in the base
        // Retried, because the columns may be fitted only after further events have run.
        QTRY_VERIFY(tree->columnWidth(0) >= view->sizeHintForColumn(0));
        // Both columns together must fit the visible width, or the second one would be cut off or
        // need scrolling.
        QVERIFY2(tree->columnWidth(0) + tree->columnWidth(1) <= tree->viewport()->width(),
                 qPrintable(QString("%1 + %2 > %3").arg(tree->columnWidth(0)).arg(tree->columnWidth(1))
                                .arg(tree->viewport()->width())));
        auto* rawId = window->findChild<QLineEdit*>("plotRawId");
        // Strictly wider than the text, since the field's frame and margins take room as well.
        QVERIFY(rawId->width() > rawId->fontMetrics().horizontalAdvance(rawId->placeholderText()));
        // Nothing ticked yet: the plot says so, to the eye and to a reader.
        QCOMPARE(window->plot()->accessibleDescription(), QString("Tick a signal to plot it"));
        screenshot(window, "signal-plots-empty");
    }

    void plotsFromCaptureAndLive()
    {
        WindowFixture w;
        SignalDatabases* databases = SignalDatabases::of(w.dlg.get());
        QCOMPARE(databases->addFile(BUS_DBC).errors, QStringList());
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, "500");
        w.click(IDC_OPEN);
        QTRY_VERIFY_WITH_TIMEOUT(w.dlg->monitor().frames().rowCount() > 40, 5000);

        w.dlg->findChild<QPushButton*>("plotsButton")->click();
        auto* window = find<PlotWindow>(w, "plotWindow");
        QVERIFY(window && window->isVisible());
        // Channels keep the order in which they are added: index 0 is Speed and index 1 is the raw
        // byte of 0x100.
        QVERIFY(window->addSignal("VehicleSpeedFrame", "Speed"));
        QCOMPARE(window->plot()->accessibleDescription(), QString());
        window->addRawByte(0x100, false, 0);
        // A reference to the live channels, so the sizes read further down change as frames
        // arrive.
        const auto& channels = window->feed().channels();
        QCOMPARE(channels.size(), size_t{2});
        // Filled at once from what the frame list holds, then as frames arrive.
        QVERIFY(!channels[0].series.empty());
        // The points taken over from the frame list are counted first, so that growth past this
        // number shows the live feed working.
        const size_t counted = channels[1].series.size();
        QVERIFY(counted > 0);
        QTRY_VERIFY_WITH_TIMEOUT(channels[1].series.size() > counted + 5, 5000);
        // The counter node's byte 0 counts up by one a frame.
        const auto& counter = channels[1].series;
        const size_t last = counter.size() - 1;
        // Adding 256 before the remainder covers the wrap: from 255 to 0 gives 0 - 255 + 256 = 1,
        // and from 7 to 8 gives 257, again 1.
        QCOMPARE(std::fmod(counter.y(last) - counter.y(last - 1) + 256, 256.0), 1.0);
        QVERIFY(counter.x(last) > counter.x(0));
        window->resize(900, 500);
        screenshot(window, "signal-plots");

        w.click(IDC_CLEAR_LIST);
        // Not compared with 0, because the channel is still open and a frame or two may arrive
        // right after the clearing. The channels themselves stay, only their points go.
        QVERIFY(channels[0].series.size() < 3);
        QCOMPARE(find<QListWidget>(w, "plotChannels")->count(), 2);
    }

    // Export Signals writes the layout its file type names, of the whole list or of
    // the stretch selected in it, on a worker, and says how it went.
    void exportsSignals()
    {
        QTemporaryDir dir;
        WindowFixture w;
        SignalDatabases* databases = SignalDatabases::of(w.dlg.get());
        QCOMPARE(databases->addFile(BUS_DBC).errors, QStringList());
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, "500");
        w.click(IDC_OPEN);
        QTRY_VERIFY_WITH_TIMEOUT(w.dlg->monitor().frames().rowCount() > 40, 5000);
        // With the list standing still, the rows read below are the same ones that the export saw.
        w.click(IDC_OPEN);  // closes: the list stops growing
        QVERIFY(!w.dlg->isChannelOpen());

        w.dlg->findChild<QPushButton*>("signalsButton")->click();
        auto* window = find<SignalsWindow>(w, "signalsWindow");
        auto* status = window->findChild<QLabel*>("dbcStatus");
        // The path is given without an ending. The chosen filter decides the layout, and the
        // window adds ".csv" itself, which is why the reading below adds it too.
        const auto exportTo = [&](const QString& name, const QString& filter) {
            w.savePath = dir.filePath(name);
            w.saveFilter = filter;
            window->findChild<QPushButton*>("exportSignals")->click();
        };
        const auto written = [&] {
            QFile file(w.savePath + ".csv");
            // A file that cannot be opened gives an empty list, so the size checks fail instead of
            // the reading.
            QList<QByteArray> lines = file.open(QIODevice::ReadOnly) ? file.readAll().split('\n') : QList<QByteArray>();
            if (!lines.isEmpty())
                lines.removeLast();  // after the last line's end
            return lines;
        };

        const auto& frames = w.dlg->monitor().frames();
        exportTo("columns", "CSV, a column per signal (*.csv)");
        // The export runs on a worker, so the event loop has to turn until its result reaches the
        // status line.
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Exported"), 10000);
        QCOMPARE(status->accessibleDescription(), status->text());
        const QList<QByteArray> columns = written();
        QVERIFY(columns.size() > 1);
        QVERIFY(columns[0].startsWith("time,"));
        QVERIFY(columns[0].contains("VehicleSpeedFrame.Speed [km/h]"));
        // A line holds values only for some signals, but it must keep the commas for the empty
        // columns, or its values would slide under the wrong heading.
        for (const QByteArray& line : columns)
            QCOMPARE(line.count(','), columns[0].count(','));
        // The number in the status leaves out the heading line, hence the 1 taken off.
        QCOMPARE(status->text(), QString("Exported %1 lines to %2")
                                     .arg(columns.size() - 1)
                                     .arg(QDir::toNativeSeparators(w.savePath + ".csv")));

        // Rows 3 to 10 selected: their values only, one line each.
        w.get<FrameListView>(IDC_FRAME_LIST)->selectRows(3, 10);
        // Both ends of the selection count, so 8 rows are decoded here to learn how many lines the
        // export owes. A frame that no loaded file describes has a null message and adds no name.
        size_t expected = 0;
        QSet<QByteArray> messages;
        for (size_t row = 3; row <= 10; ++row) {
            const FrameRow& frame = frames.frameRow(row);
            expected += databases->decode(frame).size();
            if (const DbcMessage* message = databases->message(frame))
                messages.insert(QByteArray::fromStdString(message->name));
        }
        exportTo("values", "CSV, one line per value (*.csv)");
        QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Exported"), 10000);
        const QList<QByteArray> values = written();
        QCOMPARE(values.value(0), QByteArray("time,message,signal,value,unit"));
        QCOMPARE(size_t(values.size() - 1), expected);
        // Starts at 1 to pass the heading. The second field is the message name, and a name from
        // outside the selected rows would show that the selection was ignored.
        for (qsizetype i = 1; i < values.size(); ++i)
            QVERIFY2(messages.contains(values[i].split(',').value(1)), values[i].constData());
        // The outcome is said in the status line alone, without a message to dismiss.
        QVERIFY(w.messages.isEmpty());
    }
};

// Creates the QApplication and runs the private slots one by one. The moc output is included here
// because the test class lives in this source file.
QTEST_MAIN(TestSignalTools)
#include "test_signaltools.moc"
