// What the window says when the link to the adapter misbehaves: bytes the driver lost
// to a full receive queue, an adapter that vanished while the channel only receives,
// and a diagnostic command that could not be written.
#include "windowfixture.h"

namespace {

void inject(const QByteArray& bytes)
{
    zsim_inject(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// A line of a kind the window ignores, `length` bytes with its carriage return.
QByteArray ignoredLine(int length)
{
    return QByteArray(length - 1, 'X') + '\r';
}

}  // namespace

class TestAdapterLink : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void overrunSaidOncePerBurst()
    {
        WindowFixture window;
        window.openQuiet();
        zsim_set_rx_capacity(16);

        inject(ignoredLine(100));
        window.dlg->receivePoll();
        window.dlg->receivePoll();
        window.dlg->receivePoll();
        QCOMPARE(window.info().count("Receive overrun"), 1);
        QVERIFY(window.info().endsWith("Receive overrun: 84 bytes lost.\n"));

        inject(ignoredLine(100));
        window.dlg->receivePoll();
        window.dlg->receivePoll();
        QCOMPARE(window.info().count("Receive overrun"), 2);
        QVERIFY(window.info().endsWith("Receive overrun: 168 bytes lost.\n"));
        QCOMPARE(window.messages, QStringList());
        QVERIFY(window.dlg->isChannelOpen());
    }

    void lostAdapterSaidOnce()
    {
        WindowFixture window;
        window.openQuiet();
        zsim_set_unplugged(1);
        for (int tick = 0; tick < 3; ++tick)
            window.dlg->receivePoll();
        QCOMPARE(window.info().count("Error: Connection to the adapter lost.\n"), 1);
        QCOMPARE(window.messages, QStringList());
        QVERIFY(window.dlg->isChannelOpen());

        // The window stays usable: Close, then Open once the adapter is back.
        window.click(IDC_OPEN);
        QVERIFY(!window.dlg->isChannelOpen());
        QVERIFY(window.info().endsWith("CAN channel closed\n"));
        zsim_set_unplugged(0);
        window.openQuiet();
        inject("t1230\r");
        window.dlg->receivePoll();
        QCOMPARE(window.dlg->receivedFrames(), 1);

        // A second loss on the new channel is said again.
        zsim_set_unplugged(1);
        window.dlg->receivePoll();
        QCOMPARE(window.info().count("Error: Connection to the adapter lost.\n"), 2);
    }

    void unsentDiagnosticSaid_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("Status") << int(IDC_STATUS);
        QTest::newRow("Version") << int(IDC_VERSION);
        QTest::newRow("ECR") << int(IDC_ECR);
        QTest::newRow("ALC") << int(IDC_ALC);
        QTest::newRow("Time Stamp") << int(IDC_TIME_STAMP);
        QTest::newRow("Read") << int(IDC_READ);
        QTest::newRow("Write") << int(IDC_WRITE);
    }

    void unsentDiagnosticSaid()
    {
        QFETCH(int, button);
        WindowFixture window;
        window.openQuiet();
        window.type(IDC_READ_REGISTER, "1");
        window.type(IDC_WRITE_REGISTER, "1");
        window.type(IDC_WRITE_DATA, "2");
        zsim_set_unplugged(1);
        window.click(button);
        QCOMPARE(window.info().count("Error: Could not send the command to the adapter.\n"), 1);
        QCOMPARE(window.messages, QStringList());
    }
};

QTEST_MAIN(TestAdapterLink)
#include "test_adapterlink.moc"
