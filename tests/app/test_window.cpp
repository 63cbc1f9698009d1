// The window itself: controls, start-up, driver binding, adapter discovery,
// the selector rule, the reply wait and the ways out.
#include "windowfixture.h"

#include "app/window/caboutdlg.h"

#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

namespace {

// The numbers are those listed in waysOut_data(). Keys go to different widgets because a line
// edit, a check box and the dialog itself each handle them by their own route. An unlisted number
// only activates the window.
void exitBy(WindowFixture& w, int way)
{
    w.dlg->activateWindow();
    switch (way) {
    case 0:
        w.click(IDC_EXIT);
        break;
    case 1:
        QTest::keyClick(w.get<QLineEdit>(IDC_IDENTIFIER), Qt::Key_Return);
        break;
    case 2:
        QTest::keyClick(w.get<QCheckBox>(IDC_EXTENDED), Qt::Key_Enter);
        break;
    case 3:
        QTest::keyClick(w.dlg.get(), Qt::Key_Escape);
        break;
    case 4:
        // close() sends a close event, the same route as the title bar's button.
        w.dlg->close();
        break;
    }
}

}  // namespace

// Each test builds a WindowFixture, whose constructor already runs the window's start-up. Anything
// that start-up should meet, such as the adapters present or the driver path, must therefore be
// set before the fixture is made.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and before each data row. The simulated adapter and the settings file
    // both outlive a window, so they are put back here.
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void controlsByIdAndCaption_data()
    {
        // QTest checks that each value has its column's declared type, which is why the ids below
        // are converted with int().
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::newRow("device group") << int(IDC_DEVICE_GROUP) << "QGroupBox" << "Select device";
        QTest::newRow("open") << int(IDC_OPEN) << "QPushButton" << "Open";
        QTest::newRow("listen only") << int(IDC_LISTEN_ONLY) << "QPushButton" << "Listen Only";
        QTest::newRow("bit-rate group") << int(IDC_BITRATE_GROUP) << "QGroupBox"
                                        << "Select Baudrate or set BTR Register";
        QTest::newRow("btr format") << int(IDC_BTR_FORMAT) << "QLabel" << "Format: BTR0:BTR1";
        QTest::newRow("code group") << int(IDC_ACCEPT_CODE_GROUP) << "QGroupBox" << "Acceptance Code";
        QTest::newRow("mask group") << int(IDC_ACCEPT_MASK_GROUP) << "QGroupBox" << "Acceptance Mask";
        QTest::newRow("read group") << int(IDC_READ_GROUP) << "QGroupBox" << "Read SJA1000 Register";
        QTest::newRow("write group") << int(IDC_WRITE_GROUP) << "QGroupBox" << "Write SJA1000 Register";
        QTest::newRow("read") << int(IDC_READ) << "QPushButton" << "Read";
        QTest::newRow("write") << int(IDC_WRITE) << "QPushButton" << "Write";
        QTest::newRow("alc") << int(IDC_ALC) << "QPushButton" << "ALC";
        QTest::newRow("ecr") << int(IDC_ECR) << "QPushButton" << "ECR";
        QTest::newRow("status") << int(IDC_STATUS) << "QPushButton" << "Status";
        QTest::newRow("version") << int(IDC_VERSION) << "QPushButton" << "Version";
        QTest::newRow("clear info") << int(IDC_CLEAR_INFO) << "QPushButton" << "Clear Info Box";
        QTest::newRow("transmit") << int(IDC_TRANSMIT_GROUP) << "QGroupBox" << "Transmit Frame";
        QTest::newRow("extended") << int(IDC_EXTENDED) << "QCheckBox" << "Extented";
        QTest::newRow("rtr") << int(IDC_RTR) << "QCheckBox" << "RTR";
        QTest::newRow("send") << int(IDC_SEND) << "QPushButton" << "Send Frame";
        QTest::newRow("cyclic") << int(IDC_CYCLIC) << "QCheckBox" << "Cyclic";
        QTest::newRow("hint") << int(IDC_ENTRY_HINT) << "QLabel"
                              << "All values can be given in decimal or in hexadecimal form (0x...)";
        QTest::newRow("clear data") << int(IDC_CLEAR_DATA) << "QPushButton" << "Clear Data";
        QTest::newRow("time stamp") << int(IDC_TIME_STAMP) << "QPushButton" << "Time Stamp";
        QTest::newRow("ascii") << int(IDC_ASCII) << "QCheckBox" << "ASCII Data";
        QTest::newRow("to filter") << int(IDC_TO_FILTER) << "QPushButton" << ">>";
        QTest::newRow("from filter") << int(IDC_FROM_FILTER) << "QPushButton" << "<<";
        QTest::newRow("save list") << int(IDC_SAVE_LIST) << "QPushButton" << "Save Frame List";
        QTest::newRow("clear list") << int(IDC_CLEAR_LIST) << "QPushButton" << "Clear Frame List";
        QTest::newRow("sent label") << int(IDC_SENT_LABEL) << "QLabel" << "Sent Frames:";
        QTest::newRow("sent") << int(IDC_SENT) << "QLabel" << "0";
        QTest::newRow("received label") << int(IDC_RECEIVED_LABEL) << "QLabel" << "Received Frames:";
        QTest::newRow("received") << int(IDC_RECEIVED) << "QLabel" << "0";
        QTest::newRow("exit") << int(IDC_EXIT) << "QPushButton" << "Exit";
    }

    void controlsByIdAndCaption()
    {
        QFETCH(int, id);
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        WindowFixture w;
        QWidget* widget = w.dlg->control(id);
        QVERIFY(widget);
        // Compares the exact class name, so a control replaced by a subclass with its own
        // meta-object fails here.
        QCOMPARE(widget->metaObject()->className(), kind);
        // A group box keeps its caption in title(), and w.text() would return an empty string for
        // it.
        if (auto* box = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(box->title(), caption);
        else
            QCOMPARE(w.text(id), caption);
    }

    // Ten characters hold 0x and eight hex digits, as in 0x1FFFFFFF; four hold 0x and one byte, as
    // in 0xFF. Five digits let the period reach 99999.
    void fieldLimits_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("limit");
        QTest::newRow("acceptance code") << int(IDC_ACCEPT_CODE) << 10;
        QTest::newRow("acceptance mask") << int(IDC_ACCEPT_MASK) << 10;
        QTest::newRow("read register") << int(IDC_READ_REGISTER) << 4;
        QTest::newRow("write register") << int(IDC_WRITE_REGISTER) << 4;
        QTest::newRow("write data") << int(IDC_WRITE_DATA) << 4;
        QTest::newRow("identifier") << int(IDC_IDENTIFIER) << 10;
        // Counts on the eight data field ids being consecutive, starting at IDC_DATA0.
        for (int i = 0; i < 8; ++i)
            QTest::addRow("data %d", i) << IDC_DATA0 + i << 4;
        QTest::newRow("period") << int(IDC_PERIOD) << 5;
    }

    void fieldLimits()
    {
        QFETCH(int, id);
        QFETCH(int, limit);
        WindowFixture w;
        QCOMPARE(w.get<QLineEdit>(id)->maxLength(), limit);
    }

    void periodTakesDigitsOnly()
    {
        WindowFixture w;
        auto* period = w.get<QLineEdit>(IDC_PERIOD);
        // The field starts out as 1000, which would otherwise stand in front of the typed digits.
        period->clear();
        // Sent as key strokes because setText() would bypass a validator. Of 1a2-3 the letter and
        // the dash are dropped, leaving 123.
        QTest::keyClicks(period, "1a2-3");
        QCOMPARE(period->text(), QString("123"));
        QCOMPARE(w.text(IDC_PERIOD), QString("123"));
    }

    void startUpState()
    {
        WindowFixture w;
        auto* rates = w.get<QComboBox>(IDC_BITRATE);
        QStringList items;
        for (int i = 0; i < rates->count(); ++i)
            items << rates->itemText(i);
        // The order counts as well as the values: the push rule takes the first match, so 83.333
        // has to come before 800.
        QCOMPARE(items, QStringList({"5", "10", "20", "33.333", "47.619", "50", "83.333", "95.238", "100", "125",
                                     "250", "500", "800", "1000"}));
        QCOMPARE(w.text(IDC_PERIOD), QString("1000"));
        QCOMPARE(w.text(IDC_DEVICE), QString());  // the operator picks the adapter
        QCOMPARE(w.text(IDC_BITRATE), QString());
        QCOMPARE(w.text(IDC_SENT), QString("0"));
        QCOMPARE(w.text(IDC_RECEIVED), QString("0"));
        QVERIFY(w.messages.isEmpty());
        // An icon that failed to load has no sizes.
        QVERIFY(w.dlg->windowIcon().availableSizes().size() > 0);

        auto* frames = w.dlg->control(IDC_FRAME_LIST);
        QVERIFY(frames);
        auto* known = w.get<QTableView>(IDC_KNOWN);
        QCOMPARE(known->model()->headerData(0, Qt::Horizontal).toString(), QString("Known IDs"));
        QCOMPARE(known->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(known->columnWidth(0), 80);
        auto* filter = w.get<QTableView>(IDC_FILTER);
        QCOMPARE(filter->model()->headerData(0, Qt::Horizontal).toString(), QString("Filter IDs"));
        QCOMPARE(filter->selectionMode(), QAbstractItemView::ExtendedSelection);
    }

    // The info text and the selector are given apart because they differ: an unreadable adapter
    // counts as found and gets its own line, but no entry. In the last row a1 comes before B2, so
    // sorting ignores case; by character code B2 would be first.
    void discovery_data()
    {
        QTest::addColumn<QStringList>("serials");  // "?" stands for an unreadable serial
        QTest::addColumn<QString>("info");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("none") << QStringList() << "Device(s) found: 0\n" << QStringList();
        QTest::newRow("second unreadable")
            << QStringList({"ZT000001", "?"}) << "Device(s) found: 2\nDevice 0 Serial: ZT000001\nDevice 1 not available.\n"
            << QStringList({"ZT000001"});
        // The selector sorts its entries and keeps duplicates.
        QTest::newRow("sorted with duplicates")
            << QStringList({"B2", "a1", "B2"})
            << "Device(s) found: 3\nDevice 0 Serial: B2\nDevice 1 Serial: a1\nDevice 2 Serial: B2\n"
            << QStringList({"a1", "B2", "B2"});
    }

    void discovery()
    {
        QFETCH(QStringList, serials);
        QFETCH(QString, info);
        QFETCH(QStringList, entries);
        // Owns the bytes that pointers refers to, and lives to the end of the test, so the
        // pointers stay valid throughout. The "?" entry becomes a null pointer instead of a text.
        std::vector<QByteArray> storage;
        std::vector<const char*> pointers;
        for (const QString& serial : serials)
            storage.push_back(serial.toLatin1());
        for (size_t i = 0; i < storage.size(); ++i)
            pointers.push_back(storage[i] == "?" ? nullptr : storage[i].constData());
        // Has to come before the fixture, whose constructor starts the window and with it the
        // search for adapters.
        zsim_set_devices(pointers.data(), static_cast<int>(pointers.size()));
        WindowFixture w;
        QCOMPARE(w.info(), info);
        auto* device = w.get<QComboBox>(IDC_DEVICE);
        QStringList shown;
        for (int i = 0; i < device->count(); ++i)
            shown << device->itemText(i);
        QCOMPARE(shown, entries);
        QVERIFY(w.messages.isEmpty());
    }

    // The two cases differ only in the first message: one library cannot be loaded, the other
    // loads but lacks a function. The three messages that follow are the same.
    void binding_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("library missing") << "/nonexistent/libnothing.so"
                                         << QStringList({"Error: Can't Load Driver libnothing.so",
                                                         "FT_Close is not valid!", "FT_ListDevices is not valid!",
                                                         "Getting Device Numbers failed."});
        QTest::newRow("no FT_ListDevices")
            << ZENTARO_SIM_NOLIST_PATH
            << QStringList({"Error: Can't Find FT_ListDevices", "FT_Close is not valid!",
                            "FT_ListDevices is not valid!", "Getting Device Numbers failed."});
    }

    void binding()
    {
        QFETCH(QString, driver);
        QFETCH(QStringList, messages);
        WindowFixture w(driver);
        // Compares the whole list, so an extra message or another order fails too. Start-up
        // messages are caught because the fixture sets its prompt before it calls initialize().
        QCOMPARE(w.messages, messages);
        QCOMPARE(w.get<QComboBox>(IDC_DEVICE)->count(), 0);
        // A missing driver must not keep the window from opening; it just has no adapters to
        // offer.
        QVERIFY(w.dlg->isVisible());
        QCOMPARE(w.info(), QString());
    }

    // Pushing a selector selects the first entry beginning with the text.
    void selectorPushRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The list order decides: 8 begins both 83.333 and 800, and the earlier entry wins. Typing
        // 80 leaves only 800.
        QTest::newRow("first entry beginning with 8") << "8" << "83.333";
        QTest::newRow("80") << "80" << "800";
        QTest::newRow("exact") << "250" << "250";
        QTest::newRow("btr stays as typed") << "0x03:0x1C" << "0x03:0x1C";
        QTest::newRow("prefix of an entry") << "12" << "125";
        // Text that begins no entry is left alone, which is also what lets a BTR pair be typed
        // into this selector.
        QTest::newRow("no entry") << "13" << "13";
        QTest::newRow("empty") << "" << "";
    }

    // Typing alone does not apply the rule; pushing a button does. Clear Info is used because it
    // needs neither an open channel nor a valid rate.
    void selectorPushRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        WindowFixture w;
        w.type(IDC_BITRATE, typed);
        w.click(IDC_CLEAR_INFO);
        QCOMPARE(w.text(IDC_BITRATE), shown);
    }

    // The text takes on the entry's own spelling, so the field ends up with the serial exactly as
    // the adapter reported it.
    void deviceSelectorIgnoresCase()
    {
        WindowFixture w;
        w.type(IDC_DEVICE, "zt4a7702");
        w.click(IDC_CLEAR_INFO);
        QCOMPARE(w.text(IDC_DEVICE), QString("ZT4A7702"));
    }

    void clearInfoEmptiesTheBox()
    {
        WindowFixture w;
        // Makes sure there is something to clear: start-up has already written the search result
        // here.
        QVERIFY(!w.info().isEmpty());
        w.click(IDC_CLEAR_INFO);
        QCOMPARE(w.info(), QString());
        // Clears a box that is already empty.
        w.click(IDC_CLEAR_INFO);
        QVERIFY(w.get<QTextEdit>(IDC_INFO)->isReadOnly());
    }

    void appendKeepsTheEndInView()
    {
        WindowFixture w;
        auto* box = w.get<QTextEdit>(IDC_INFO);
        // 200 lines are far more than the box can show, so it has to scroll. They go in ending
        // with \r\n and are read back ending with \n.
        for (int i = 0; i < 200; ++i)
            w.dlg->appendInfo(QString("line %1\r\n").arg(i));
        // Lets pending layout work finish before the scroll bar is read.
        QCoreApplication::processEvents();
        QVERIFY(w.info().endsWith("line 199\n"));
        QCOMPARE(box->verticalScrollBar()->value(), box->verticalScrollBar()->maximum());
    }

    // A silent adapter is given up after the reply wait; a prompt one never is.
    void replyWait()
    {
        {
            // Set before Open is clicked, so that the adapter already ignores the first command.
            zsim_set_silent(1);
            WindowFixture w;
            w.type(IDC_DEVICE, FIRST_ADAPTER);
            w.type(IDC_BITRATE, "500");
            QElapsedTimer clock;
            clock.start();
            // The click returns only once the attempt is over, so the clock around it measures the
            // wait itself.
            w.click(IDC_OPEN);
            const qint64 elapsed = clock.elapsed();
            QCOMPARE(w.messages, QStringList("Connection timeout. (1)"));
            QVERIFY(w.dlg->lastWaitTimedOut());
            // The lower bound shows that the full wait was kept. The upper one is generous, to
            // allow for a slow machine.
            QVERIFY2(elapsed >= 500 && elapsed < 5000, qPrintable(QString::number(elapsed)));
        }
        // Ends the silence set above. A delay of 5 ms is far below the wait of at least 500 ms, so
        // none of the opens may time out.
        zsim_reset();
        zsim_set_reply_delay_ms(5);
        zsim_set_traffic(0);
        WindowFixture w;
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, "500");
        // Open is a toggle: the first click opens the channel and the second closes it, so every
        // round waits for replies afresh.
        for (int i = 0; i < 10; ++i) {
            w.click(IDC_OPEN);
            QVERIFY(w.dlg->isChannelOpen());
            w.click(IDC_OPEN);
        }
        QVERIFY(w.messages.isEmpty());
        QVERIFY(!w.dlg->lastWaitTimedOut());
    }

    // The numbers are the cases of exitBy(), so a new way has to be added in both places. The test
    // for unsaved frames uses this table too.
    void waysOut_data()
    {
        QTest::addColumn<int>("way");
        QTest::newRow("Exit button") << 0;
        QTest::newRow("Enter in a field") << 1;
        QTest::newRow("Enter on a check box") << 2;
        QTest::newRow("Escape") << 3;
        QTest::newRow("window close") << 4;
    }

    void waysOut()
    {
        QFETCH(int, way);
        WindowFixture w;
        exitBy(w, way);
        // Waited for rather than checked at once, as the window may close only after further
        // events. With no frames listed there is nothing to ask about.
        QTRY_VERIFY(!w.dlg->isVisible());
        QVERIFY(w.questions.isEmpty());
    }

    // Listed frames not yet saved are asked about once on every way out; No leaves
    // the window as it was.
    void exitAsksAboutUnsavedFrames_data() { waysOut_data(); }

    void exitAsksAboutUnsavedFrames()
    {
        QFETCH(int, way);
        WindowFixture w;
        CanFrame frame;
        frame.id = 0x123;
        // Rows are put straight into the list, so no channel has to be open. Their number appears
        // in the question.
        for (int i = 0; i < 3; ++i)
            w.dlg->addFrameRow(frame, Direction::Incoming);
        // With No, one question is asked, the window stays and all three frames are still listed.
        w.answer = false;
        exitBy(w, way);
        QCOMPARE(w.questions, QStringList{"The frame list holds 3 frames that were not saved. Exit anyway?"});
        QVERIFY(w.dlg->isVisible());
        QCOMPARE(w.dlg->monitor().frames().frameCount(), size_t{3});
        // The same way out is tried again with Yes. It asks a second time, which brings the total
        // to 2.
        w.answer = true;
        exitBy(w, way);
        QTRY_VERIFY(!w.dlg->isVisible());
        QCOMPARE(w.questions.size(), 2);
        // The window is already hidden, so another exit must not ask again and the total stays at
        // 2.
        exitBy(w, 0);
        QCOMPARE(w.questions.size(), 2);
    }

    void aboutBox()
    {
        CAboutDlg about;
        QCOMPARE(about.windowTitle(), QString("About Zentaro"));
        QStringList texts;
        // Searches all labels, so the version may move within the box, but its text must match in
        // full.
        for (const QLabel* label : about.findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains("Zentaro v1.0b8"));
        auto* buttons = about.findChild<QDialogButtonBox*>();
        QVERIFY(buttons && buttons->button(QDialogButtonBox::Ok));
    }

    // openQuiet() drains the record as its last step, so anything found in written() was sent by
    // the exit. Nothing is expected, not even a close command, and the adapter still counts as
    // open while the hidden window exists.
    void exitWhileOpenSendsNothing()
    {
        WindowFixture w;
        w.openQuiet();
        w.click(IDC_EXIT);
        QVERIFY(!w.dlg->isVisible());
        QCOMPARE(WindowFixture::written(), QByteArray());
        QVERIFY(zsim_is_open());
    }
};

QTEST_MAIN(TestWindow)
#include "test_window.moc"
