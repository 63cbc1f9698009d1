// Opening and closing the CAN channel: the bytes the adapter receives and every failure.
#include "windowfixture.h"

// Sets up the CAN channel through the window's own fields and buttons, then compares the exact
// bytes the simulated adapter received, the messages shown and the state on both sides.
// WindowFixture::written() hands over the bytes since its last call, so tests call it once to
// discard old bytes before the step they measure. The data tables pair field contents with the
// expected command sequence, for successes and for failures. The remaining tests cover what must
// not outlast a session: an open port, a listen-only request or a ticked Cyclic box.
class TestChannel : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        zsim_reset();
        forgetSettings();
        // Follows the reset, which would otherwise put the simulator's own traffic setting back.
        zsim_set_traffic(0);
    }

    void setUpCommands_data()
    {
        QTest::addColumn<QString>("bitRate");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<bool>("listenOnly");
        QTest::addColumn<QByteArray>("bytes");
        // A bare carriage return ends any unfinished line in the adapter, C closes a channel left
        // open, S6 picks 500 kbit/s and O opens. The rate must come before O, as the adapter takes
        // it only while closed.
        QTest::newRow("normal") << "500" << "" << "" << false << QByteArray("\rC\rS6\rO\r");
        QTest::newRow("listen only") << "500" << "" << "" << true << QByteArray("\rC\rS6\rL\r");
        QTest::newRow("btr hex") << "0x03:0x1C" << "" << "" << false << QByteArray("\rC\rs031C\rO\r");
        // Decimal 28 is 0x1C, so this row must give the same command as the hex one above.
        QTest::newRow("btr decimal") << "3:28" << "" << "" << false << QByteArray("\rC\rs031C\rO\r");
        QTest::newRow("33.333") << "33.333" << "" << "" << false << QByteArray("\rC\rSc\rO\r");
        QTest::newRow("1000") << "1000" << "" << "" << false << QByteArray("\rC\rS8\rO\r");
        // 2047 is 0x7FF, sent as eight hex digits. An empty mask field sends no m command at all.
        QTest::newRow("acceptance code")
            << "500" << "2047" << "" << false << QByteArray("\rC\rS6\rM000007FF\rO\r");
        QTest::newRow("code and mask")
            << "500" << "0x100" << "0xffffffff" << false << QByteArray("\rC\rS6\rM00000100\rmFFFFFFFF\rO\r");
    }

    void setUpCommands()
    {
        QFETCH(QString, bitRate);
        QFETCH(QString, code);
        QFETCH(QString, mask);
        QFETCH(bool, listenOnly);
        QFETCH(QByteArray, bytes);
        WindowFixture w;
        WindowFixture::written();
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, bitRate);
        w.type(IDC_ACCEPT_CODE, code);
        w.type(IDC_ACCEPT_MASK, mask);
        w.click(listenOnly ? IDC_LISTEN_ONLY : IDC_OPEN);
        QCOMPARE(w.messages, QStringList());
        QCOMPARE(WindowFixture::written(), bytes);
        QVERIFY(w.dlg->isChannelOpen());
        QCOMPARE(w.dlg->isListenOnly(), listenOnly);
        // Asks the simulator as well, so the window's own idea of an open channel is not the sole
        // evidence.
        QVERIFY(zsim_channel_open());
        QCOMPARE(w.text(IDC_OPEN), QString("Close"));
    }

    // Opening writes the parsed values back in one form, 0x and eight upper-case digits: decimal
    // 2047 becomes 0x000007FF and 0x1fffff gains its leading zeros.
    void acceptanceFieldsRewritten()
    {
        WindowFixture w;
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, "500");
        w.type(IDC_ACCEPT_CODE, "2047");
        w.type(IDC_ACCEPT_MASK, "0x1fffff");
        w.click(IDC_OPEN);
        QCOMPARE(w.text(IDC_ACCEPT_CODE), QString("0x000007FF"));
        QCOMPARE(w.text(IDC_ACCEPT_MASK), QString("0x001FFFFF"));
    }

    void closeAndReopen()
    {
        WindowFixture w;
        w.openQuiet();
        w.click(IDC_OPEN);
        QCOMPARE(WindowFixture::written(), QByteArray("C\r"));
        QVERIFY(!w.dlg->isChannelOpen());
        // Closing must release the device too, not just send C to the adapter.
        QVERIFY(!zsim_is_open());
        QCOMPARE(w.text(IDC_OPEN), QString("Open"));
        QVERIFY(w.info().endsWith("CAN channel closed\n"));

        // Listen only, then Open closes; the next Open is normal mode.
        w.click(IDC_LISTEN_ONLY);
        QVERIFY(w.dlg->isListenOnly());
        QVERIFY(WindowFixture::written().endsWith("L\r"));
        // Listen Only does not toggle: on an open channel it is refused with a message, and Open
        // is the button that closes.
        w.click(IDC_LISTEN_ONLY);
        QCOMPARE(w.messages, QStringList("Error: CAN channel open."));
        w.click(IDC_OPEN);
        QVERIFY(!w.dlg->isChannelOpen());
        QVERIFY(!w.dlg->isListenOnly());
        // Drops the bytes of the listen-only session and its close, so the check below sees the
        // reopening alone.
        WindowFixture::written();
        w.click(IDC_OPEN);
        QVERIFY(w.dlg->isChannelOpen());
        // O in place of L shows that the earlier listen-only request was not kept.
        QVERIFY(WindowFixture::written().endsWith("S6\rO\r"));
    }

    // The bytes column tells how far set-up got. Nothing written means it stopped before talking
    // to the adapter, "\rC\r" that it stopped at the bit rate, and a lone "\r" that the first
    // command had no answer.
    void failures_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("bitRate");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("no bit rate") << "" << "" << false
                                     << "Error: No Baudrate selected.\n\rEnter or Select Baudrate." << QByteArray();
        QTest::newRow("blank device") << " " << "500" << false << "Error: Opening selected device."
                                          << QByteArray();
        QTest::newRow("unknown device") << "NOSUCH" << "500" << false << "Error: Opening selected device."
                                        << QByteArray();
        QTest::newRow("unknown rate") << "" << "12" << false << "Error: Unkown fixed Baudrate."
                                      << QByteArray("\rC\r");
        QTest::newRow("btr piece missing") << "" << "0x03:" << false
                                           << "Error: Enter both BTR0 and BTR1 (Format: BTR0:BTR1)."
                                           << QByteArray("\rC\r");
        QTest::newRow("silent adapter") << "" << "500" << true << "Connection timeout. (1)" << QByteArray("\r");
    }

    void failures()
    {
        QFETCH(QString, device);
        QFETCH(QString, bitRate);
        QFETCH(bool, silent);
        QFETCH(QString, message);
        QFETCH(QByteArray, bytes);
        zsim_set_silent(silent);
        WindowFixture w;
        WindowFixture::written();
        // An empty device in the table stands for the first adapter, which is why the blank device
        // row uses a space.
        w.type(IDC_DEVICE, device.isEmpty() ? FIRST_ADAPTER : device);
        w.type(IDC_BITRATE, bitRate);
        // No row expects an M command for this code, since each failure comes before the
        // acceptance filter is sent.
        w.type(IDC_ACCEPT_CODE, "5");
        w.click(IDC_OPEN);
        QCOMPARE(w.messages, QStringList(message));
        QCOMPARE(WindowFixture::written(), bytes);
        QVERIFY(!w.dlg->isChannelOpen());
        QVERIFY(!w.dlg->isListenOnly());
        // Holds also for rows that had already written to the adapter: a failed set-up must close
        // the device again.
        QVERIFY(!zsim_is_open());
        QCOMPARE(w.text(IDC_OPEN), QString("Open"));
    }

    // A failed listen-only set-up drops the request: the next Listen Only starts a new one.
    void failedListenOnlyCanBeRetried()
    {
        zsim_set_silent(1);
        WindowFixture w;
        w.type(IDC_DEVICE, FIRST_ADAPTER);
        w.type(IDC_BITRATE, "500");
        w.click(IDC_LISTEN_ONLY);
        QCOMPARE(w.messages, QStringList("Connection timeout. (1)"));
        QVERIFY(!w.dlg->isListenOnly());
        zsim_set_silent(0);
        WindowFixture::written();
        w.click(IDC_LISTEN_ONLY);
        QVERIFY(w.dlg->isChannelOpen());
        // The L at the end shows that the second click ran a full listen-only set-up and was not
        // taken as the end of the first.
        QVERIFY(WindowFixture::written().endsWith("L\r"));
    }

    // Set-up and tear-down clear the Cyclic box.
    void setUpClearsCyclic()
    {
        WindowFixture w;
        w.get<QCheckBox>(IDC_CYCLIC)->setChecked(true);
        w.click(IDC_CYCLIC);  // no channel: only the box toggles
        // The click above switched the box off, so it is ticked again; otherwise openQuiet() would
        // have nothing to clear.
        w.get<QCheckBox>(IDC_CYCLIC)->setChecked(true);
        w.openQuiet();
        QVERIFY(!w.get<QCheckBox>(IDC_CYCLIC)->isChecked());
    }
};

QTEST_MAIN(TestChannel)
#include "test_channel.moc"
