// "Export Signals...": both layouts written out in full for a small list, the row and
// time ranges, chosen columns, CSV quoting, and stopping on request.
#include "dbc/dbcreader.h"
#include "signals/signalexport.h"

#include <QBuffer>
#include <QTest>

#include <memory>

// QTest keeps the cells of a data table as meta-type values, so the options type has to be
// declared here before addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(SignalExportOptions)

namespace {

// Microseconds since the Unix epoch, that is 1700000000 s. The round value makes the offsets of
// the rows easy to read in both time bases.
constexpr uint64_t T0 = 1'700'000'000'000'000;

// Hands out one database for the whole run. column() returns pointers into it and the decoders are
// given the same object, so a second parse would leave the two sides pointing at different
// messages and signals.
std::shared_ptr<const DbcDatabase> database()
{
    // Parsed on the first call, and kept by the static until the program ends, which keeps the
    // pointers from column() valid.
    static const auto db = [] {
        // The comma in Temp's unit is there to force CSV quoting. Sel chooses the page of Muxed: A
        // exists when it is 0, B when it is 1.
        DbcReadResult read = readDbc("BO_ 256 Engine: 8 E\n"
                                     " SG_ Speed : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" X\n"
                                     " SG_ Temp : 16|8@1- (1,-40) [-168|87] \"deg,C\" X\n"
                                     "BO_ 1000 Muxed: 8 E\n"
                                     " SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                     " SG_ A m0 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                     " SG_ B m1 : 8|8@1+ (0.5,0) [0|0] \"V\" X\n");
        // QVERIFY returns without a value and so cannot be used in a function that returns one; a
        // broken definition ends the run instead.
        if (!read.database)
            qFatal("%s", read.error.message.c_str());
        return std::make_shared<const DbcDatabase>(std::move(*read.database));
    }();
    return db;
}

// The length comes from the number of bytes listed. The copy has no bound of its own, so the list
// must fit into CanFrame's data.
FrameRow frame(uint32_t id, std::initializer_list<uint8_t> data, uint64_t micros, uint8_t flags = 0,
               Direction direction = Direction::Incoming)
{
    CanFrame f;
    f.id = id;
    f.flags = flags;
    f.dlc = uint8_t(data.size());
    int i = 0;
    for (const uint8_t b : data)
        f.data[i++] = b;
    return makeFrameRow(f, direction, false, false, micros);
}

// The six-row list that most tests export, with a decoder that knows database(). Expected texts,
// row ranges and progress counts depend on the order, number and times of these rows.
struct List {
    FrameStore store;
    DbcDecoder decoder;
    List()
    {
        // Row 0 decodes to Speed 16 * 0.25 = 4 and Temp 5 - 40 = -35. Row 2 has selector 0, so A
        // is 7; row 3 has selector 1, so B is 6 * 0.5 = 3. Rows 1 and 4, the unknown identifier
        // and the remote frame, give no values.
        const FrameRow rows[] = {
            frame(256, {0x10, 0x00, 0x05}, T0),
            frame(0x7F0, {1, 2, 3}, T0 + 500'000),  // no database defines it
            frame(1000, {0, 7, 0, 0, 0, 0, 0, 0}, T0 + 1'000'001),
            frame(1000, {1, 6, 0, 0, 0, 0, 0, 0}, T0 + 1'500'000),
            frame(256, {}, T0 + 2'000'000, FRAME_REMOTE),
            frame(256, {0x01, 0x00, 0x28}, T0 + 2'500'000, 0, Direction::Outgoing),
        };
        (void)store.append(rows, std::size(rows));
        decoder.setDatabases({database()});
    }
};

// Finds a signal by its names. An unknown pair gives an empty column and no failure here, so a
// misspelt name shows up later as a wrong export.
SignalColumn column(const char* message, const char* signal)
{
    // The shared_ptr returned here may be gone before the loop body runs; the static in database()
    // is what keeps the messages alive.
    for (const DbcMessage& m : database()->messages)
        for (const DbcSignal& s : m.signalList)
            if (m.name == message && s.name == signal)
                return {&m, &s};
    return {};
}

} // namespace

class TestSignalExport : public QObject {
    Q_OBJECT

private slots:
    void writes_data()
    {
        QTest::addColumn<SignalExportOptions>("options");
        QTest::addColumn<QByteArray>("expected");

        // Default options: every row, time counted from the first row, and one line for each
        // decoded value.
        QTest::newRow("a value per line") << SignalExportOptions{} << QByteArray("time,message,signal,value,unit\n"
                                                                                 "0.000000,Engine,Speed,4,rpm\n"
                                                                                 "0.000000,Engine,Temp,-35,\"deg,C\"\n"
                                                                                 "1.000001,Muxed,Sel,0,\n"
                                                                                 "1.000001,Muxed,A,7,\n"
                                                                                 "1.500000,Muxed,Sel,1,\n"
                                                                                 "1.500000,Muxed,B,3,V\n"
                                                                                 "2.500000,Engine,Speed,0.25,rpm\n"
                                                                                 "2.500000,Engine,Temp,0,\"deg,C\"\n");
        SignalExportOptions wide;
        wide.layout = SignalCsvLayout::ColumnPerSignal;
        // Columns stand in the order in which their signals first appear. A signal the row lacks
        // leaves its cell empty, and a row without any signal gets no line. The header field is
        // quoted as a whole, and the brackets are left out where there is no unit.
        QTest::newRow("a column per signal") << wide << QByteArray("time,Engine.Speed [rpm],\"Engine.Temp [deg,C]\",Muxed.Sel,Muxed.A,Muxed.B [V]\n"
                                                                   "0.000000,4,-35,,,\n"
                                                                   "1.000001,,,0,7,\n"
                                                                   "1.500000,,,1,,3\n"
                                                                   "2.500000,0.25,0,,,\n");
        SignalExportOptions chosenColumns = wide;
        // Deliberately not in list order. The row at 1.000001 carries Sel and A but neither chosen
        // signal, so it is left out and not written as a line of empty cells.
        chosenColumns.columns = {column("Muxed", "B"), column("Engine", "Speed")};
        QTest::newRow("chosen columns, in their order") << chosenColumns << QByteArray("time,Muxed.B [V],Engine.Speed [rpm]\n"
                                                                                        "0.000000,,4\n"
                                                                                        "1.500000,3,\n"
                                                                                        "2.500000,,0.25\n");
        SignalExportOptions chosenSignals;
        chosenSignals.columns = {column("Engine", "Temp")};
        QTest::newRow("chosen signals, a value per line") << chosenSignals << QByteArray("time,message,signal,value,unit\n"
                                                                                          "0.000000,Engine,Temp,-35,\"deg,C\"\n"
                                                                                          "2.500000,Engine,Temp,0,\"deg,C\"\n");
        SignalExportOptions window;
        // Both bounds lie exactly on a row and both rows are expected, so the time range includes
        // its two ends.
        window.fromMicros = T0 + 1'000'001;
        window.toMicros = T0 + 1'500'000;
        window.timeBase = SignalTimeBase::UnixSeconds;
        QTest::newRow("a time range, in Unix seconds") << window << QByteArray("time,message,signal,value,unit\n"
                                                                                 "1700000001.000001,Muxed,Sel,0,\n"
                                                                                 "1700000001.000001,Muxed,A,7,\n"
                                                                                 "1700000001.500000,Muxed,Sel,1,\n"
                                                                                 "1700000001.500000,Muxed,B,3,V\n");
        SignalExportOptions selection = wide;
        // endRow is exclusive, so this is row 3 alone. Its time stays 1.500000, counted from row 0
        // of the list, and the columns shrink to the two signals that row carries.
        selection.firstRow = 3;
        selection.endRow = 4;
        QTest::newRow("a row range keeps the list's time origin") << selection << QByteArray("time,Muxed.Sel,Muxed.B [V]\n"
                                                                                             "1.500000,1,3\n");
        SignalExportOptions past;
        // The list has rows 0 to 5, so 6 is the first index past it. That is no error: the header
        // is still written and the result is ok.
        past.firstRow = 6;
        QTest::newRow("past the last row") << past << QByteArray("time,message,signal,value,unit\n");
    }

    void writes()
    {
        QFETCH(SignalExportOptions, options);
        QFETCH(QByteArray, expected);
        const List list;
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        const SignalExportResult result = exportSignals(list.store.snapshot(), list.decoder, options, out);
        QVERIFY(result.ok);
        QCOMPARE(out.data(), expected);
        // The result counts lines without the header, hence the 1 taken off; for the header-only
        // case it must be 0.
        QCOMPARE(qsizetype(result.lines), out.data().count('\n') - 1);
    }

    // The origin is the first row of the list, not the earliest time. The second row is 250 ms
    // older, so its time has to come out as -0.250000 and not wrap round, and the rows keep their
    // list order.
    void timesBeforeTheFirstRow()
    {
        FrameStore store;
        const FrameRow rows[] = {frame(256, {4, 0, 40}, T0), frame(256, {8, 0, 40}, T0 - 250'000)};
        (void)store.append(rows, 2);
        DbcDecoder decoder;
        decoder.setDatabases({database()});
        SignalExportOptions options;
        options.columns = {column("Engine", "Speed")};
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(exportSignals(store.snapshot(), decoder, options, out).ok);
        QCOMPARE(out.data(), QByteArray("time,message,signal,value,unit\n0.000000,Engine,Speed,1,rpm\n-0.250000,Engine,Speed,2,rpm\n"));
    }

    // The callback hears how many rows have been handled, and its answer decides whether the
    // export goes on.
    void stopsWhenAsked()
    {
        const List list;
        QBuffer out;
        QVERIFY(out.open(QIODevice::WriteOnly));
        std::vector<size_t> heard;
        // Refusing makes the export fail even though this one call comes when the last row is
        // done.
        const auto result = exportSignals(list.store.snapshot(), list.decoder, {}, out, [&heard](size_t rows) {
            heard.push_back(rows);
            return false;
        });
        QVERIFY(!result.ok);
        QCOMPARE(heard, std::vector<size_t>{6});  // a list this short reports once, at its end

        SignalExportOptions firstRows;
        // The count is of rows handled, not lines written: row 1 yields no value, yet 2 is
        // reported.
        firstRows.endRow = 2;
        heard.clear();
        QVERIFY(exportSignals(list.store.snapshot(), list.decoder, firstRows, out, [&heard](size_t rows) {
                    heard.push_back(rows);
                    return true;
                }).ok);
        QCOMPARE(heard, std::vector<size_t>{2});
    }

    // QIODevice refuses to write to a device that is not open, and the export has to pass that on
    // through ok.
    void writeErrorFails()
    {
        const List list;
        QBuffer closed;  // never opened: every write fails
        QVERIFY(!exportSignals(list.store.snapshot(), list.decoder, {}, closed).ok);
    }

    void signalsCarried()
    {
        const List list;
        SignalExportOptions late;
        // Leaves rows 3 to 5. Muxed.A occurs only at 1.000001 s and drops out, and Muxed now comes
        // before Engine, which shows that the order follows the rows and not the database.
        late.fromMicros = T0 + 1'200'000;
        const auto columns = signalsIn(list.store.snapshot(), list.decoder, late);
        // Checked first because a failed QCOMPARE leaves the function, so the indexing below
        // cannot run past the end.
        QCOMPARE(columns.size(), size_t(4));
        QVERIFY(columns[0] == column("Muxed", "Sel"));
        QVERIFY(columns[1] == column("Muxed", "B"));
        QVERIFY(columns[2] == column("Engine", "Speed"));
        QVERIFY(columns[3] == column("Engine", "Temp"));
    }
};

QTEST_GUILESS_MAIN(TestSignalExport)
#include "test_signalexport.moc"
