// Which frames feed a plotted signal: its identifier, or for a J1939 group any
// frame of the same PGN.
#include "dbc/dbcreader.h"
#include "plots/plotfeed.h"

#include <QTest>

class TestPlotChannel final : public QObject {
    Q_OBJECT

private slots:
    void framesThatCarryTheSignal_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<bool>("j1939");
        QTest::addColumn<bool>("carries");
        // The channel below listens to 0x0CF004FE. In a J1939 identifier the last byte is the
        // source address and the top bits are the priority; here the group is F004 in the middle.
        QTest::newRow("same identifier") << 0x0CF004FEu << true << false << true;
        QTest::newRow("other source, plain message") << 0x0CF00400u << true << false << false;
        QTest::newRow("other source, J1939 group") << 0x0CF00400u << true << true << true;
        // Priority (0x18 against 0x0C) and source (17 against FE) both differ, but the group is
        // still F004.
        QTest::newRow("other priority, J1939 group") << 0x18F00417u << true << true << true;
        QTest::newRow("other group") << 0x0CF00500u << true << true << false;
        // 0x4FE equals the low 11 bits of the channel's identifier, yet a standard frame has no
        // group to compare.
        QTest::newRow("standard frame") << 0x4FEu << false << true << false;
    }

    void framesThatCarryTheSignal()
    {
        QFETCH(uint, id);
        QFETCH(bool, extended);
        QFETCH(bool, j1939);
        QFETCH(bool, carries);
        // DBC files mark extended identifiers with bit 31: 2364540158 is 0x8CF004FE, that is
        // 0x0CF004FE with that bit set.
        DbcReadResult read = readDbc("BO_ 2364540158 EEC1: 8 E\n SG_ EngineSpeed : 24|16@1+ (0.125,0) [0|0] \"rpm\" X\n");
        QVERIFY(read.database);
        read.database->messages[0].j1939 = j1939;
        auto db = std::make_shared<const DbcDatabase>(std::move(*read.database));
        PlotChannel channel;
        channel.id = 0x0CF004FE;
        channel.extended = true;
        channel.database = db;
        // These pointers reach into the database, so they are taken after it has moved to its
        // final place, and channel.database keeps it alive.
        channel.message = &db->messages[0];
        channel.signal = &db->messages[0].signalList[0];
        CanFrame frame{};
        frame.id = id;
        frame.flags = extended ? FRAME_EXTENDED : 0;
        frame.dlc = 8;
        // The signal starts at bit 24, which is byte 3, and is little-endian: 40 1F reads as
        // 0x1F40 = 8000, times 0.125 gives 1000 rpm.
        frame.data[3] = 0x40;
        frame.data[4] = 0x1F;
        const auto value = channel.valueIn(makeFrameRow(frame, Direction::Incoming, false, false, 1));
        QCOMPARE(value.has_value(), carries);
        if (carries)
            QCOMPARE(*value, 1000.0);
    }
};

QTEST_GUILESS_MAIN(TestPlotChannel)
#include "test_plotchannel.moc"
