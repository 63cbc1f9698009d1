// Frames and replies through the open channel: sending, cyclic sending,
// receiving, the diagnostic buttons, and the frame list buttons.
#include "windowfixture.h"

#include "monitor/framelistmodel.h"

#include <QAccessible>
#include <QItemSelectionModel>
#include <QTableView>

namespace {

// Reads the model rather than the table view, so filters and column widths play no part. The cells
// come in the order direction, kind, identifier, length, data, time stamp, which is the order of
// the expected rows below.
QStringList rowTexts(CZentaroDlg& dlg, int row)
{
    QStringList cells;
    const FrameListModel& model = dlg.monitor().frames();
    for (int column = 0; column < model.columnCount(); ++column)
        cells << model.data(model.index(row, column)).toString();
    return cells;
}

// The size is passed on its own, so a zero byte in the middle goes through like any other. The
// bytes then wait in the simulator until a poll or a reply wait reads them.
void inject(const QByteArray& bytes)
{
    zsim_inject(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

// Each test makes its own window, and QTest pairs a slot ending in _data with the slot of the same
// name, running that one once for each row.
class TestTraffic : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this before each test and each data row. The simulator's state is global to the
    // process, so a refusal, fault or reply delay set by one test would otherwise reach the next.
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void transmitLines_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QStringList>("data");
        QTest::addColumn<bool>("rtr");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("row");
        // The line is the kind letter, three identifier digits, one length digit and the data in
        // hexadecimal: t, 123, 2, 1122.
        QTest::newRow("standard") << "0x123" << QStringList({"0x11", "0x22"}) << false << QByteArray("t12321122\r")
                                  << QStringList({"Out", "S ", "00000123", "2", "11 22 ", "0000"});
        // The three filled fields give a remote frame only its length. No data goes into the line,
        // and the row's data cell stays empty.
        QTest::newRow("remote keeps its length") << "0x123" << QStringList({"1", "2", "3"}) << true
                                                 << QByteArray("r1233\r")
                                                 << QStringList({"Out", "SR", "00000123", "3", "", "0000"});
        // 0x800 is one above 0x7FF, the largest 11-bit identifier, so the frame goes out as T with
        // eight digits although the test never ticks Extended.
        QTest::newRow("extended forced") << "0x800" << QStringList({"0xAB"}) << false
                                         << QByteArray("T000008001AB\r")
                                         << QStringList({"Out", "E ", "00000800", "1", "AB ", "0000"});
        // 2047 is typed in decimal and is 0x7FF, the last value that still fits a standard frame.
        QTest::newRow("no data") << "2047" << QStringList() << false << QByteArray("t7FF0\r")
                                 << QStringList({"Out", "S ", "000007FF", "0", "", "0000"});
    }

    void transmitLines()
    {
        QFETCH(QString, identifier);
        QFETCH(QStringList, data);
        QFETCH(bool, rtr);
        QFETCH(QByteArray, line);
        QFETCH(QStringList, row);
        WindowFixture w;
        w.openQuiet();
        w.type(IDC_IDENTIFIER, identifier);
        // The control ids of the data fields follow one another from IDC_DATA0. Fields past the
        // end of the list stay empty, and that is what sets the frame's length.
        for (int i = 0; i < data.size(); ++i)
            w.type(IDC_DATA0 + i, data[i]);
        w.get<QCheckBox>(IDC_RTR)->setChecked(rtr);
        w.click(IDC_SEND);
        // Checked first, so that a failed send reports its message text and not merely a missing
        // line.
        QCOMPARE(w.messages, QStringList());
        QCOMPARE(WindowFixture::written(), line);
        QCOMPARE(w.dlg->sentFrames(), 1);
        QCOMPARE(w.text(IDC_SENT), QString("1"));
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 1);
        QCOMPARE(rowTexts(*w.dlg, 0), row);
    }

    // 2048 is above 0x7FF, so it is rewritten as 0x800 and ticks Extended. 300 is 0x12C and keeps
    // its low byte, 0x2C. The empty field before it becomes 0x00 because the frame needs a byte
    // there, while the field after the last filled one stays empty.
    void sendNormalisesTheForm()
    {
        WindowFixture w;
        w.openQuiet();
        w.type(IDC_IDENTIFIER, "2048");
        w.type(IDC_DATA0 + 1, "300");
        w.click(IDC_SEND);
        QCOMPARE(w.text(IDC_IDENTIFIER), QString("0x800"));
        QVERIFY(w.get<QCheckBox>(IDC_EXTENDED)->isChecked());
        QCOMPARE(w.text(IDC_DATA0), QString("0x00"));
        QCOMPARE(w.text(IDC_DATA0 + 1), QString("0x2C"));
        QCOMPARE(w.text(IDC_DATA0 + 2), QString());
    }

    // An Out row and the sent count stand for accepted frames only, so a refusal leaves both at
    // zero and gives exactly one message.
    void refusedSend()
    {
        WindowFixture w;
        w.openQuiet();
        zsim_refuse_transmit(1);
        w.type(IDC_IDENTIFIER, "0x123");
        w.click(IDC_SEND);
        QCOMPARE(w.messages, QStringList("Failed to send message"));
        QCOMPARE(w.dlg->sentFrames(), 0);
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 0);
    }

    // The acknowledgement wait gives up after its half second however the driver
    // misbehaves; the fault lasts far longer, so a wait that outlives it overran.
    void replyWaitKeepsItsDeadline_data()
    {
        // Each row leads the wait down a different path: reads that bring bytes, reads that fail,
        // and reads that succeed with nothing. The deadline has to hold on each of them.
        QTest::addColumn<int>("fault");
        QTest::newRow("bytes keep arriving") << int(ZSIM_FAULT_CHATTER);
        QTest::newRow("bytes waiting, reads fail") << int(ZSIM_FAULT_READ_FAILS);
        QTest::newRow("bytes waiting, reads bring none") << int(ZSIM_FAULT_READ_EMPTY);
    }

    void replyWaitKeepsItsDeadline()
    {
        QFETCH(int, fault);
        WindowFixture w;
        w.openQuiet();
        w.type(IDC_IDENTIFIER, "0x100");
        // Set only after the channel is open, so that the fault meets the send and not the
        // opening.
        zsim_set_fault(fault, 10'000);
        w.click(IDC_SEND);
        // Sampled before the fault is cleared, since afterwards it would read as inactive in any
        // case. Clearing comes before the check because a failed QVERIFY returns at once, and the
        // window would then close with the fault still on.
        const bool gaveUpInTime = zsim_fault_active();
        zsim_set_fault(ZSIM_FAULT_NONE, 0);
        QVERIFY(gaveUpInTime);
        QCOMPARE(w.messages, QStringList("Failed to send message"));
        QCOMPARE(w.dlg->sentFrames(), 0);
    }

    void nothingHappensWhileClosed()
    {
        WindowFixture w;
        // Takes away anything written while the window started, so that the comparison below sees
        // only what the clicks write.
        WindowFixture::written();
        for (int id : {IDC_SEND, IDC_STATUS, IDC_VERSION, IDC_ECR, IDC_ALC, IDC_TIME_STAMP, IDC_READ, IDC_WRITE})
            w.click(id);
        QCOMPARE(WindowFixture::written(), QByteArray());
        QVERIFY(w.messages.isEmpty());
    }

    // A frame line that arrives before the acknowledgement is listed, and the send still counts.
    void frameBeforeTheAcknowledgement()
    {
        WindowFixture w;
        w.openQuiet();
        // Already waiting when Send is clicked, so the reply wait reads this frame ahead of the
        // acknowledgement. Its row therefore comes first, and the Out row follows once the send is
        // confirmed.
        inject("t1232AABB\r");
        w.type(IDC_IDENTIFIER, "0x100");
        w.click(IDC_SEND);
        QCOMPARE(w.messages, QStringList());
        QCOMPARE(w.dlg->sentFrames(), 1);
        QCOMPARE(w.dlg->receivedFrames(), 1);
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 2);
        QCOMPARE(rowTexts(*w.dlg, 0).first(), QString("In"));
        QCOMPARE(rowTexts(*w.dlg, 1).first(), QString("Out"));
    }

    void receivedLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("row");
        // A line that ends right after its data has no time stamp, and the row shows 0000.
        QTest::newRow("standard") << QByteArray("t1232AABB\r")
                                  << QStringList({"In", "S ", "00000123", "2", "AA BB ", "0000"});
        // Four more digits after the two announced data bytes are the stamp, here 1A2F.
        QTest::newRow("with stamp") << QByteArray("t1232AABB1A2F\r")
                                    << QStringList({"In", "S ", "00000123", "2", "AA BB ", "1A2F"});
        // A remote frame carries no data whatever its length says, so the digits after the 8 are
        // already the stamp and must not be read as data.
        QTest::newRow("remote with stamp") << QByteArray("r12380001\r")
                                           << QStringList({"In", "SR", "00000123", "8", "", "0001"});
        QTest::newRow("extended eight bytes")
            << QByteArray("T1FFFFFFF80102030405060708\r")
            << QStringList({"In", "E ", "1FFFFFFF", "8", "01 02 03 04 05 06 07 08 ", "0000"});
        // The length digit is 9, but a frame holds at most eight bytes. The row shows 8, and all
        // sixteen digits are used as data, which leaves no stamp.
        QTest::newRow("dlc 9 reads eight") << QByteArray("t00191122334455667788\r")
                                           << QStringList({"In", "S ", "00000001", "8",
                                                           "11 22 33 44 55 66 77 88 ", "0000"});
    }

    void receivedLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, row);
        WindowFixture w;
        w.openQuiet();
        inject(bytes);
        // Polled directly, so the result does not depend on when a timer next fires.
        w.dlg->receivePoll();
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 1);
        QCOMPARE(rowTexts(*w.dlg, 0), row);
        QCOMPARE(w.dlg->receivedFrames(), 1);
        QCOMPARE(w.text(IDC_RECEIVED), QString("1"));
    }

    void framesThenReplyInOrder()
    {
        WindowFixture w;
        w.openQuiet();
        // The info box is compared as a whole below, so text from opening the channel has to go
        // first.
        w.click(IDC_CLEAR_INFO);
        // Two frames, a status reply, two empty lines and an unknown line in one read. The frames
        // go to the list and the reply to the info box; the last three leave no trace in either.
        inject("t1230\rt4561FF\rF00\r\r\rxyz\r");
        w.dlg->receivePoll();
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 2);
        QCOMPARE(w.info(), QString("Status: No Error detected\n"));
    }

    // However the adapter's bytes are cut between reads, a line is decoded once, whole.
    void lineSplitAtEveryPosition()
    {
        WindowFixture w;
        w.openQuiet();
        const QByteArray line = "T1FFFFFFF80102030405060708ABCD\r";
        // The line has 31 characters, so the cuts run from 1, where only the T arrives first, to
        // 30, where only the carriage return is left for the second read.
        for (int cut = 1; cut < line.size(); ++cut) {
            // With an empty list at each cut, a count of one shows that the line was neither
            // decoded twice nor lost.
            w.click(IDC_CLEAR_LIST);
            inject(line.left(cut));
            w.dlg->receivePoll();
            inject(line.mid(cut));
            w.dlg->receivePoll();
            QCOMPARE(w.dlg->monitor().frames().rowCount(), 1);
            QCOMPARE(rowTexts(*w.dlg, 0),
                     QStringList({"In", "E ", "1FFFFFFF", "8", "01 02 03 04 05 06 07 08 ", "ABCD"}));
        }
    }

    void garbageIsIgnored()
    {
        WindowFixture w;
        w.openQuiet();
        w.click(IDC_CLEAR_INFO);
        QByteArray garbage(100000, 'Q');  // one endless line, never ended
        // The length is given because the first byte is zero and would end a plain C string at
        // once.
        garbage += QByteArray("\0\x01\xff\n", 4);
        inject(garbage);
        w.dlg->receivePoll();
        // The leading carriage return ends the endless line, so that t1 and T are read as lines of
        // their own.
        inject("\rt1\rT\r");
        w.dlg->receivePoll();
        QCOMPARE(w.dlg->receivedFrames(), 2);  // the two short frame lines, decoded with zeros
        QCOMPARE(w.info(), QString());
    }

    // Identifiers wider than their kind are corrupt lines: neither listed nor counted.
    void identifierTooWideIsDropped()
    {
        WindowFixture w;
        w.openQuiet();
        // 0xFFF is above the 11-bit limit 0x7FF, and 0xFFFFFFFF and 0x20000000 are above the
        // 29-bit limit 0x1FFFFFFF. Only the last line, exactly at its limit, is kept.
        inject("tFFF0\rTFFFFFFFF0\rR200000000\rt7FF0\r");
        w.dlg->receivePoll();
        QCOMPARE(w.dlg->receivedFrames(), 1);
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 1);
        QCOMPARE(rowTexts(*w.dlg, 0).at(2), QString("000007FF"));
    }

    void filterStopsRowsNotCounts()
    {
        WindowFixture w;
        w.openQuiet();
        // Received while the filter is still empty, so it is listed and also becomes the known
        // identifier that is moved to the filter below.
        inject("t1230\r");
        w.dlg->receivePoll();
        auto* known = w.get<QTableView>(IDC_KNOWN);
        known->selectionModel()->select(known->model()->index(0, 0), QItemSelectionModel::Select);
        w.click(IDC_TO_FILTER);
        w.click(IDC_TO_FILTER);  // no duplicate
        QCOMPARE(w.dlg->monitor().filter().rowCount(), 1);
        // The filter names the identifiers to let through. 0x456 is not among them, so it gets no
        // row, yet it is counted and joins the known identifiers.
        inject("t4560\r");
        w.dlg->receivePoll();
        QCOMPARE(w.dlg->receivedFrames(), 2);
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 1);
        QCOMPARE(w.dlg->monitor().known().rowCount(), 2);
        QCOMPARE(w.text(IDC_RECEIVED), QString("1"));  // shown again with the next listed row
        inject("t1230\r");
        w.dlg->receivePoll();
        // Three, not two: the frame that the filter held back is included once the display is
        // refreshed.
        QCOMPARE(w.text(IDC_RECEIVED), QString("3"));

        auto* filter = w.get<QTableView>(IDC_FILTER);
        filter->selectAll();
        w.click(IDC_FROM_FILTER);
        QCOMPARE(w.dlg->monitor().filter().rowCount(), 0);

        // Clearing the list also sets both shown counts to zero but keeps the known identifiers.
        w.click(IDC_CLEAR_LIST);
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 0);
        QCOMPARE(w.text(IDC_RECEIVED), QString("0"));
        QCOMPARE(w.text(IDC_SENT), QString("0"));
        QCOMPARE(w.dlg->monitor().known().rowCount(), 2);
    }

    // A row's data text is settled when the frame arrives. Ticking the box changes later rows
    // only, so the same frame reads as 41 42 00 in the first row and AB in the second.
    void asciiAsTheBoxStood()
    {
        WindowFixture w;
        w.openQuiet();
        inject("t1233414200\r");
        w.dlg->receivePoll();
        w.get<QCheckBox>(IDC_ASCII)->setChecked(true);
        inject("t1233414200\r");
        w.dlg->receivePoll();
        QCOMPARE(rowTexts(*w.dlg, 0)[4], QString("41 42 00 "));
        QCOMPARE(rowTexts(*w.dlg, 1)[4], QString("AB"));
    }

    void diagnosticCommands_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("status") << int(IDC_STATUS) << QByteArray("F\r");
        // One click sends two commands, because the version and the serial number are asked for
        // separately.
        QTest::newRow("version") << int(IDC_VERSION) << QByteArray("V\rN\r");
        QTest::newRow("ecr") << int(IDC_ECR) << QByteArray("E\r");
        QTest::newRow("alc") << int(IDC_ALC) << QByteArray("A\r");
        QTest::newRow("time stamp") << int(IDC_TIME_STAMP) << QByteArray("Z\r");
    }

    void diagnosticCommands()
    {
        QFETCH(int, button);
        QFETCH(QByteArray, bytes);
        WindowFixture w;
        w.openQuiet();
        w.click(button);
        QCOMPARE(WindowFixture::written(), bytes);
    }

    // Time Stamp lists the frames and shows the replies already waiting, a half-received
    // line included, before the command goes out: none of them is dropped.
    void timeStampKeepsWaitingLines()
    {
        WindowFixture w;
        w.openQuiet();
        w.click(IDC_CLEAR_INFO);
        // Two whole frames, one status reply and the start of a third frame, which lacks its last
        // digit and its end.
        inject("t1001AA\rt1001BB\rF00\rt1001C");
        zsim_set_reply_delay_ms(1000);  // the adapter ends its line before it answers
        w.click(IDC_TIME_STAMP);
        QCOMPARE(WindowFixture::written(), QByteArray("Z\r"));
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 2);
        QCOMPARE(w.info(), QString("Status: No Error detected\n"));
        // Completes the kept start to t1001CC. Had the command thrown the fragment away, this C
        // would be a meaningless line and the third row would be missing.
        inject("C\r");
        w.dlg->receivePoll();
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 3);
        QCOMPARE(rowTexts(*w.dlg, 2)[4], QString("CC "));
        QCOMPARE(w.dlg->receivedFrames(), 3);
    }

    void repliesReachTheInfoBox()
    {
        WindowFixture w;
        w.openQuiet();
        w.click(IDC_CLEAR_INFO);
        w.click(IDC_STATUS);
        // The reply is not read during the click but by later polls, so the test has to keep the
        // event loop running.
        QTRY_VERIFY_WITH_TIMEOUT(w.info().startsWith("Status: "), 2000);
        w.click(IDC_VERSION);
        QTRY_VERIFY_WITH_TIMEOUT(w.info().contains("Serial: "), 2000);
        QVERIFY(w.info().contains("Version HW: "));
    }

    void registerAccess()
    {
        WindowFixture w;
        w.openQuiet();
        w.click(IDC_CLEAR_INFO);
        w.click(IDC_READ);
        QCOMPARE(w.messages, QStringList("Error: Enter register number."));
        // The register number keeps its low seven bits: 0x90 goes out, and is shown, as 0x10.
        w.type(IDC_READ_REGISTER, "0x90");
        w.click(IDC_READ);
        QCOMPARE(WindowFixture::written(), QByteArray("G10\r"));
        // The label is there at once and the value is added when the reply comes, hence the wait
        // for the two digits below.
        QVERIFY(w.info().startsWith("Register 0x10 = "));
        QTRY_VERIFY_WITH_TIMEOUT(w.info().contains(QRegularExpression("^Register 0x10 = 0x[0-9A-F]{2}\n$")), 2000);

        w.messages.clear();
        w.type(IDC_WRITE_REGISTER, "0x91");
        w.click(IDC_WRITE);
        QCOMPARE(w.messages, QStringList("Error: Enter data to write."));
        w.type(IDC_WRITE_DATA, "300");
        w.click(IDC_WRITE);
        // 0x91 becomes 11 and 300 becomes 2C. The earlier G10 is absent because the previous call
        // to written() already took it.
        QCOMPARE(WindowFixture::written(), QByteArray("W112C\r"));
    }

    void clearData()
    {
        WindowFixture w;
        for (int i = 0; i < 8; ++i)
            w.type(IDC_DATA0 + i, "1");
        w.type(IDC_IDENTIFIER, "5");
        w.click(IDC_CLEAR_DATA);
        for (int i = 0; i < 8; ++i)
            QCOMPARE(w.text(IDC_DATA0 + i), QString());
        QCOMPARE(w.text(IDC_IDENTIFIER), QString("5"));
    }

    void cyclicSending()
    {
        WindowFixture w;
        w.openQuiet();
        w.type(IDC_IDENTIFIER, "0x321");
        // Below the shortest period, so starting the cycle raises the field to 10.
        w.type(IDC_PERIOD, "5");
        w.get<QCheckBox>(IDC_CYCLIC)->click();
        QCOMPARE(w.text(IDC_PERIOD), QString("10"));
        QTRY_VERIFY_WITH_TIMEOUT(w.dlg->sentFrames() >= 3, 5000);
        w.get<QCheckBox>(IDC_CYCLIC)->click();
        // Read after the cycle was stopped. The 100 ms that follow are ten periods, ample time for
        // a timer still running to show itself.
        const uint64_t sent = w.dlg->sentFrames();
        QTest::qWait(100);
        QCOMPARE(w.dlg->sentFrames(), sent);
        QVERIFY(w.messages.isEmpty());
    }

    // Every way of changing the Cyclic box starts and stops the cycle, not just a click.
    void cyclicFollowsTheBox_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("click") << "click";
        QTest::newRow("space key") << "key";
        // setChecked() emits toggled() but not clicked(), so a cycle tied to clicks alone would
        // miss this route.
        QTest::newRow("setChecked") << "set";
        QTest::newRow("accessibility toggle") << "accessible";
    }

    void cyclicFollowsTheBox()
    {
        QFETCH(QString, route);
        WindowFixture w;
        w.openQuiet();
        w.type(IDC_IDENTIFIER, "0x321");
        w.type(IDC_PERIOD, "5");
        auto* box = w.get<QCheckBox>(IDC_CYCLIC);
        // The same route is used to start and to stop, so each row tests both directions.
        const auto flip = [&] {
            if (route == "click")
                box->click();
            else if (route == "key")
                QTest::keyClick(box, Qt::Key_Space);
            else if (route == "set")
                box->setChecked(!box->isChecked());
            else
                QAccessible::queryAccessibleInterface(box)->actionInterface()->doAction(
                    QAccessibleActionInterface::toggleAction());
        };
        flip();
        QVERIFY(box->isChecked());
        QVERIFY(w.dlg->isCyclicRunning());
        QCOMPARE(w.text(IDC_PERIOD), QString("10"));
        QTRY_VERIFY_WITH_TIMEOUT(w.dlg->sentFrames() >= 2, 5000);
        flip();
        QVERIFY(!box->isChecked());
        QVERIFY(!w.dlg->isCyclicRunning());
        QVERIFY(w.messages.isEmpty());
    }

    // A failing cyclic send stops the cycle and says so once.
    void failingCyclicStopsOnce()
    {
        WindowFixture w;
        w.openQuiet();
        zsim_refuse_transmit(1);
        w.type(IDC_IDENTIFIER, "0x321");
        w.type(IDC_PERIOD, "10");
        w.get<QCheckBox>(IDC_CYCLIC)->click();
        QTRY_COMPARE_WITH_TIMEOUT(w.messages, QStringList("Failed to send message"), 5000);
        QVERIFY(!w.get<QCheckBox>(IDC_CYCLIC)->isChecked());
        QVERIFY(!w.dlg->isCyclicRunning());
        // Ten more periods, in which a cycle that had not stopped would add further messages.
        QTest::qWait(100);
        QCOMPARE(w.messages.size(), 1);
    }

    // The simulated bus delivers frames by itself once the channel is open.
    void busTrafficArrives()
    {
        WindowFixture w;
        // Opened through the form and not with openQuiet(), since the exact row counts in the
        // other tests leave no room for frames the bus sends by itself.
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, "500");
        w.click(IDC_OPEN);
        QTRY_VERIFY_WITH_TIMEOUT(w.dlg->monitor().frames().rowCount() > 10, 5000);
        QCOMPARE(w.text(IDC_RECEIVED).toInt() > 0, true);
        QVERIFY(w.dlg->monitor().known().rowCount() >= 2);
    }
};

// Supplies main() with the QApplication that widgets need. The moc file is included below it
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTraffic)
#include "test_traffic.moc"
