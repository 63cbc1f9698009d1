// The transactions consumer on the capture pipeline: batches cut anywhere give the
// same transactions, frames map to frame list rows under a filter, the list stays
// within its limits, and the CSV and filter helpers.
#include "capture/capturepipeline.h"
#include "protocols/transactioncsv.h"
#include "protocols/transactionfilter.h"
#include "protocols/transactionlog.h"
#include "traffic.h"

#include <QTest>

namespace {

const IsoTpSide TESTER{0x7E0};
const IsoTpSide ECU{0x7E8};

// Five transactions come out of this, in the order the tests index them: the VIN read, DM1, the
// vehicle speed request, the stray consecutive frame and the address claim. The two 0x100 frames
// belong to none, but still take up bus frame numbers. Changing the order or adding a message
// shifts the rows expected in filter_data() and the positions checked elsewhere.
Traffic mixedTraffic()
{
    Traffic t;
    t.isoTp(TESTER, ECU, {0x22, 0xF1, 0x90});
    t.frame(0x100, false, {1, 2, 3});
    t.isoTp(ECU, TESTER, {0x62, 0xF1, 0x90, 'W', 'V', 'W', 'Z', 'Z', 'Z', '1', 'K', 'Z'});
    t.bam(0xFECA, 0x00, {0x44, 0xFF, 0x64, 0x00, 0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF});
    t.frame(0x100, false, {4});
    // The request goes to the functional address with no responder named; the answer from 0x7E9
    // then supplies the target.
    t.isoTp({0x7DF}, {}, {0x01, 0x0D});
    t.isoTp({0x7E9}, TESTER, {0x41, 0x0D, 0x32});
    t.frame(ECU.id, false, {0x21, 1, 2});  // stray
    t.j1939(6, 0xEE00, 0x80, 0xFF, counting(8));
    return t;
}

QStringList csvOf(const TransactionLog& log)
{
    QStringList out;
    for (size_t i = 0; i < log.size(); ++i)
        out << QString::fromStdString(transactionCsvLine(log.at(i)));
    return out;
}

// Flushes after each full batch and once more for the remainder, so a batch larger than the
// traffic gives a single delivery. The batch must not be zero, as it is a divisor. Expiring at the
// end completes what still waits, before the log is turned into text for comparison.
QStringList feed(const Traffic& traffic, size_t batch)
{
    CapturePipeline pipeline;
    TransactionLog log;
    pipeline.subscribe(&log);
    for (size_t i = 0; i < traffic.rows.size(); ++i) {
        pipeline.add(traffic.rows[i], true);
        if ((i + 1) % batch == 0)
            pipeline.flush();
    }
    pipeline.flush();
    log.expire(traffic.now() + 10'000'000);
    return csvOf(log);
}

} // namespace

class TestTransactionLog final : public QObject {
    Q_OBJECT

private slots:
    void batchBoundariesDoNotMatter();
    void framesMapToListedRows();
    void listStaysWithinLimits();
    void clearStartsAfresh();
    void csvQuotesFields();
    void filter_data();
    void filter();
};

void TestTransactionLog::batchBoundariesDoNotMatter()
{
    const Traffic traffic = mixedTraffic();
    const QStringList whole = feed(traffic, traffic.rows.size());
    QCOMPARE(whole.size(), 5);
    // Length 15 is request and response together: 3 bytes plus 12.
    QVERIFY(whole[0].contains(",UDS,7E0,7E8,22,ReadDataByIdentifier,15,"));
    QVERIFY(whole[1].contains(",J1939,00,FF,65226,DM1 Active Diagnostic Trouble Codes,10,"));
    QVERIFY(whole[2].contains(",OBD-II,7DF,7E9,01,Show current data,"));
    QVERIFY(whole[3].contains(",ISO-TP,7E8,7E0,,,0,"));
    QVERIFY(whole[3].contains("consecutive frame without a first frame"));
    QVERIFY(whole[4].contains(",J1939,80,FF,60928,Address Claimed,8,"));
    // A batch of 1 cuts every multi-frame message apart; the other sizes put the cuts in different
    // places.
    for (size_t batch : {size_t(1), size_t(2), size_t(3), size_t(7)})
        QCOMPARE(feed(traffic, batch), whole);
}

void TestTransactionLog::framesMapToListedRows()
{
    // The ID filter keeps 0x100 and the tester's frames out of the list.
    const Traffic traffic = mixedTraffic();
    CapturePipeline pipeline;
    TransactionLog log;
    pipeline.subscribe(&log);
    std::vector<uint64_t> rowOfBus;
    uint64_t rows = 0;
    for (size_t i = 0; i < traffic.rows.size(); ++i) {
        const bool listed = traffic.rows[i].id != 0x100 && traffic.rows[i].id != TESTER.id;
        // Maps each bus frame number to its row in the list, with UINT64_MAX for a hidden frame.
        // The traffic starts with 0x7E0 and 0x100, both hidden, so the first frame of the
        // response, bus frame 2, becomes row 0.
        rowOfBus.push_back(listed ? rows++ : UINT64_MAX);
        pipeline.add(traffic.rows[i], listed);
        // The first flush falls after bus frame 3, between the tester's flow control and the
        // consecutive frame, so the mapping has to hold across batches within one transaction.
        if (i % 4 == 3)
            pipeline.flush();
    }
    pipeline.flush();
    QVERIFY(log.size() >= 1);
    const Transaction& uds = log.at(0);
    std::vector<uint64_t> expected;
    // A transaction stores bus frame numbers; the hidden request and flow control drop out on the
    // way to list rows.
    for (uint64_t frame : uds.frames)
        if (rowOfBus[frame] != UINT64_MAX)
            expected.push_back(rowOfBus[frame]);
    QCOMPARE(uds.frames.size(), size_t(4));
    QCOMPARE(expected.size(), size_t(2));  // the response's first and consecutive frames
    QCOMPARE(log.listedRows(uds), expected);
    for (size_t bus = 0; bus < rowOfBus.size(); ++bus)
        QCOMPARE(log.listedRow(bus).value_or(UINT64_MAX), rowOfBus[bus]);
}

void TestTransactionLog::listStaysWithinLimits()
{
    TransactionLimits limits;
    limits.maxTransactions = 10;
    TransactionLog log(limits);
    size_t added = 0;
    size_t droppedFront = 0;
    // The callback reports how many entries were added and how many fell off the front. A view
    // relying on these counts needs the log to have its new size already when the call comes,
    // which is what the comparison checks.
    log.setOnChanged([&](size_t a, size_t d) {
        added += a;
        droppedFront += d;
        QCOMPARE(log.size(), std::min<size_t>(added - droppedFront, 10));
    });
    Traffic traffic;
    // Sub-function 0x80 asks the ECU to stay silent, so each request is a finished transaction of
    // one frame without waiting for an answer.
    for (int i = 0; i < 25; ++i)
        traffic.isoTp({0x7E0}, {0x7E8}, {0x3E, 0x80});
    // Batches of four leave one frame for the last, and the limit of 10 is passed in the middle of
    // the third batch.
    for (size_t at = 0; at < traffic.rows.size(); at += 4)
        log.onBusFrames(std::span(traffic.rows).subspan(at, std::min<size_t>(4, traffic.rows.size() - at)));
    QCOMPARE(log.size(), size_t(10));
    QCOMPARE(log.dropped(), uint64_t(15));
    QCOMPARE(added - droppedFront, size_t(10));
    // Of frames 0 to 24, the oldest 15 are gone, so the list starts at frame 15.
    QCOMPARE(log.at(0).frames.front(), uint64_t(15));
    // The running total must have given back the memory of the dropped entries, so it is compared
    // with a fresh sum.
    size_t bytes = 0;
    for (size_t i = 0; i < log.size(); ++i)
        bytes += log.at(i).heapBytes();
    QCOMPARE(log.heapBytes(), bytes);
}

void TestTransactionLog::clearStartsAfresh()
{
    const Traffic traffic = mixedTraffic();
    CapturePipeline pipeline;
    TransactionLog log;
    pipeline.subscribe(&log);
    // Half a message, then Clear: the rest must not join it.
    Traffic half;
    // This first frame announces 0x014, 20 bytes, and brings 6 of them.
    half.frame(ECU.id, false, {0x10, 0x14, 1, 2, 3, 4, 5, 6});
    pipeline.add(half.rows[0], true);
    pipeline.flush();
    const uint64_t generation = log.generation();
    pipeline.clear();
    QCOMPARE(log.generation(), generation + 1);
    // The half message is forgotten, not logged as a broken one.
    QCOMPARE(log.size(), size_t(0));
    QCOMPARE(log.openStreams(), size_t(0));
    for (const FrameRow& row : traffic.rows)
        pipeline.add(row, true);
    pipeline.flush();
    log.expire(traffic.now() + 10'000'000);
    // A batch of 1000 exceeds the traffic, so this compares with a fresh log fed in one delivery.
    // Frame numbers start again at 0 as well.
    QCOMPARE(csvOf(log), feed(traffic, 1000));
    QCOMPARE(log.at(0).frames.front(), uint64_t(0));
}

void TestTransactionLog::csvQuotesFields()
{
    Transaction t;
    t.protocol = Protocol::Uds;
    t.hostMicros = 1'700'000'000'123'456;
    t.durationMicros = 2'500;
    t.responseMicros = 1'000;
    t.source = 0x7E0;
    t.target = 0x7E8;
    t.service = 0x22;
    t.length = 9;
    t.payload = {0x22, 0xF1, 0x90};
    // The comma in the value ends up in the summary, which forces quotes around that field and
    // doubles the quotes already inside it. Length 9 is 3 request bytes plus 6 response bytes.
    t.response = {0x62, 0xF1, 0x90, 'A', ',', 'B'};
    t.frames = {3, 4};
    QCOMPARE(transactionCsvHeader(), std::string("time,protocol,source,target,service,name,length,duration_s,response_s,"
                                                 "summary,problem,payload,response,frames\r\n"));
    QCOMPARE(transactionCsvLine(t), std::string("1700000000.123456,UDS,7E0,7E8,22,ReadDataByIdentifier,9,0.002500,"
                                                "0.001000,\"F190 VIN \u2192 F190 VIN = \"\"A,B\"\"\",,22 F1 90,"
                                                "62 F1 90 41 2C 42,3 4\r\n"));
    Transaction j;
    j.protocol = Protocol::J1939;
    j.hostMicros = 1'000'000;
    j.source = 0x00;
    j.target = 0xFF;
    // Without a target the column stays empty, even though the field holds 0xFF.
    j.hasTarget = false;
    j.service = 65226;
    j.length = 14;
    j.transport = 1;
    j.problem = "sequence error: expected 2, got 3";
    j.payload = {1, 2};
    j.frames = {7};
    QCOMPARE(transactionCsvLine(j), std::string("1.000000,J1939,00,,65226,DM1 Active Diagnostic Trouble Codes,14,"
                                                "0.000000,0.000000,BAM,\"sequence error: expected 2, got 3\",01 02,,7\r\n"));
}

void TestTransactionLog::filter_data()
{
    // The rows column lists positions in the log built from mixedTraffic(). Conditions combine:
    // the last row asks for OBD-II and 0x7E8, and each occurs, but not in the same transaction.
    QTest::addColumn<int>("protocol");  // -1: any
    QTest::addColumn<int>("address");   // -1: any
    QTest::addColumn<QString>("service");
    QTest::addColumn<bool>("problems");
    QTest::addColumn<QList<int>>("rows");

    QTest::newRow("everything") << -1 << -1 << "" << false << QList<int>{0, 1, 2, 3, 4};
    QTest::newRow("UDS") << int(Protocol::Uds) << -1 << "" << false << QList<int>{0};
    QTest::newRow("J1939") << int(Protocol::J1939) << -1 << "" << false << QList<int>{1, 4};
    QTest::newRow("address 7E8 either side") << -1 << 0x7E8 << "" << false << QList<int>{0, 3};
    QTest::newRow("address 7E9 as target") << -1 << 0x7E9 << "" << false << QList<int>{2};
    // Part of a name is enough, and case is ignored: "databy" finds ReadDataByIdentifier.
    QTest::newRow("service by name") << -1 << -1 << "databy" << false << QList<int>{0};
    // 0xFECA is 65226, the number under which DM1 is logged.
    QTest::newRow("service by number") << -1 << -1 << "0xFECA" << false << QList<int>{1};
    QTest::newRow("mode 01 in hex") << -1 << -1 << "01" << false << QList<int>{2};
    QTest::newRow("problems only") << -1 << -1 << "" << true << QList<int>{3};
    QTest::newRow("nothing") << int(Protocol::Obd2) << 0x7E8 << "" << false << QList<int>{};
}

void TestTransactionLog::filter()
{
    QFETCH(int, protocol);
    QFETCH(int, address);
    QFETCH(QString, service);
    QFETCH(bool, problems);
    QFETCH(QList<int>, rows);
    const Traffic traffic = mixedTraffic();
    TransactionLog log;
    log.onBusFrames(traffic.rows);
    log.expire(traffic.now() + 10'000'000);
    TransactionFilter filter;
    // A value of -1 leaves the filter's field unset, so that condition does not apply.
    if (protocol >= 0)
        filter.protocol = Protocol(protocol);
    if (address >= 0)
        filter.address = uint32_t(address);
    filter.service = service.toStdString();
    filter.problemsOnly = problems;
    QList<int> got;
    for (size_t row : filterTransactions(log, filter))
        got << int(row);
    QCOMPARE(got, rows);
}

QTEST_GUILESS_MAIN(TestTransactionLog)
#include "test_transactionlog.moc"
