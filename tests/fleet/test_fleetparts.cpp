// The pieces around the broker that need none: the broker URL, the outage queue's
// exact count of what it refused, duplicate batches dropped by sequence number, and
// the status object.
#include "fleet/batchsequence.h"
#include "fleet/benchstatus.h"
#include "fleet/brokerurl.h"
#include "fleet/publishqueue.h"

#include <QTest>

class TestFleetParts final : public QObject {
    Q_OBJECT

private slots:
    void brokerUrls_data();
    void brokerUrls();
    void topicParts_data();
    void topicParts();
    void queueCountsWhatDidNotFit();
    void queueHandsOverInOrderWithinTheWindow();
    void sequenceDropsDuplicates();
    void statusRoundTrips();
    void statusRefusesOthers_data();
    void statusRefusesOthers();
};

void TestFleetParts::brokerUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");  // empty: refused
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::newRow("plain") << "mqtt://broker.lab" << "broker.lab" << 1883 << false << "";
    QTest::newRow("port and user") << "mqtt://bench@10.0.0.2:1884/" << "10.0.0.2" << 1884 << false << "bench";
    QTest::newRow("TLS") << "mqtts://broker.lab" << "broker.lab" << 8883 << true << "";
    QTest::newRow("bare host and port") << "127.0.0.1:2000" << "127.0.0.1" << 2000 << false << "";
    QTest::newRow("password in the URL") << "mqtt://bench:secret@broker" << "" << 0 << false << "";
    QTest::newRow("other scheme") << "http://broker" << "" << 0 << false << "";
    QTest::newRow("port 0") << "mqtt://broker:0" << "" << 0 << false << "";
    QTest::newRow("port not a number") << "mqtt://broker:80a" << "" << 0 << false << "";
    QTest::newRow("no host") << "mqtt://:1883" << "" << 0 << false << "";
    QTest::newRow("a path") << "mqtt://broker/x" << "" << 0 << false << "";
}

void TestFleetParts::brokerUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(QString, user);
    std::string error;
    const auto options = parseBrokerUrl(url.toStdString(), error);
    if (host.isEmpty()) {
        QVERIFY(!options);
        QVERIFY(!error.empty());
        QVERIFY2(error.find("secret") == std::string::npos, error.c_str());
        return;
    }
    QVERIFY2(options, error.c_str());
    QCOMPARE(QString::fromStdString(options->host), host);
    QCOMPARE(options->port, port);
    QCOMPARE(options->tls, tls);
    QCOMPARE(QString::fromStdString(options->user), user);
}

void TestFleetParts::topicParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asBench");
    QTest::addColumn<bool>("asPrefix");
    QTest::newRow("plain") << "bench-7" << true << true;
    QTest::newRow("levels") << "lab/hall2" << false << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("plus") << "bench+" << false << false;
    QTest::newRow("hash") << "lab/#" << false << false;
    QTest::newRow("leading slash") << "/lab" << false << false;
    QTest::newRow("trailing slash") << "lab/" << false << false;
}

void TestFleetParts::topicParts()
{
    QFETCH(QString, text);
    QFETCH(bool, asBench);
    QFETCH(bool, asPrefix);
    QCOMPARE(validTopicPart(text.toStdString(), false), asBench);
    QCOMPARE(validTopicPart(text.toStdString(), true), asPrefix);
}

void TestFleetParts::queueCountsWhatDidNotFit()
{
    PublishQueue queue(1000);
    QVERIFY(queue.push(0, 600, {1}));
    QVERIFY(queue.push(1, 400, {2}));  // exactly full
    QVERIFY(!queue.push(2, 1, {3}));
    QVERIFY(!queue.push(3, 250, {4}));
    QCOMPARE(queue.droppedFrames(), uint64_t(251));
    QCOMPARE(queue.droppedBatches(), uint64_t(2));
    QCOMPARE(queue.queuedFrames(), uint64_t(1000));
    // Room again once the broker has taken the first.
    PublishQueue::Batch* first = queue.next(4);
    QVERIFY(first);
    queue.handed(*first, 11);
    queue.acked(11);
    QCOMPARE(queue.queuedFrames(), uint64_t(400));
    QVERIFY(queue.push(4, 600, {5}));
    QVERIFY(!queue.push(5, 1, {6}));
    QCOMPARE(queue.droppedFrames(), uint64_t(252));
}

void TestFleetParts::queueHandsOverInOrderWithinTheWindow()
{
    PublishQueue queue(100);
    for (uint64_t i = 0; i < 5; ++i)
        QVERIFY(queue.push(i, 1, {static_cast<uint8_t>(i)}));
    std::vector<uint64_t> handed;
    int mid = 100;
    while (PublishQueue::Batch* batch = queue.next(3)) {
        handed.push_back(batch->sequence);
        queue.handed(*batch, mid++);
    }
    QCOMPARE(handed, (std::vector<uint64_t>{0, 1, 2}));
    queue.acked(999);  // not ours
    QCOMPARE(queue.inFlight(), size_t(3));
    queue.acked(101);  // acknowledgements may come in any order
    QCOMPARE(queue.inFlight(), size_t(2));
    PublishQueue::Batch* next = queue.next(3);
    QVERIFY(next);
    QCOMPARE(next->sequence, uint64_t(3));
    queue.handed(*next, mid++);
    QVERIFY(!queue.next(3));
    for (const int id : {100, 102, 103})
        queue.acked(id);
    QCOMPARE(queue.queuedBatches(), size_t(1));
    QCOMPARE(queue.next(3)->sequence, uint64_t(4));
}

void TestFleetParts::sequenceDropsDuplicates()
{
    BatchSequence sequence;
    const auto accepted = [&sequence](uint32_t session, uint64_t seq) { return sequence.accept({session, seq}); };
    QVERIFY(accepted(7, 10));  // a subscriber may join mid-session
    QVERIFY(accepted(7, 11));
    QVERIFY(!accepted(7, 11));  // sent again after a reconnect
    QVERIFY(!accepted(7, 3));
    QVERIFY(accepted(7, 14));   // 12 and 13 missing
    QVERIFY(accepted(9, 0));    // the recorder restarted
    QVERIFY(accepted(9, 1));
    QCOMPARE(sequence.duplicates(), uint64_t(2));
    QCOMPARE(sequence.missing(), uint64_t(2));
    QCOMPARE(sequence.sessions(), uint64_t(2));
}

void TestFleetParts::statusRoundTrips()
{
    BenchStatus status;
    status.online = true;
    status.adapter = "ZT4A7701";
    status.bitRate = "500";
    status.listenOnly = true;
    status.version = "1.0b8";
    status.format = "json";
    status.session = 4'000'000'000u;
    status.droppedFrames = 123'456'789;
    const std::string json = benchStatusJson(status);
    const auto back = parseBenchStatus({reinterpret_cast<const uint8_t*>(json.data()), json.size()});
    QVERIFY(back);
    QCOMPARE(back->online, true);
    QCOMPARE(back->adapter, status.adapter);
    QCOMPARE(back->listenOnly, true);
    QCOMPARE(back->session, status.session);
    QCOMPARE(back->droppedFrames, status.droppedFrames);
}

void TestFleetParts::statusRefusesOthers_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("online");
    QTest::newRow("unknown state") << QByteArray(R"({"state":"maybe"})");
    QTest::newRow("array") << QByteArray(R"([{"state":"online"}])");
}

void TestFleetParts::statusRefusesOthers()
{
    QFETCH(QByteArray, payload);
    QVERIFY(!parseBenchStatus({reinterpret_cast<const uint8_t*>(payload.data()), size_t(payload.size())}));
}

QTEST_GUILESS_MAIN(TestFleetParts)
#include "test_fleetparts.moc"
