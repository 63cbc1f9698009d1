// The fleet library against a real mosquitto broker on 127.0.0.1: batches from a
// publisher reach a subscriber whole and in order, across a broker restart too; the
// outage queue counts exactly what did not fit; hostile payloads are counted and
// skipped; a wrong password and an unknown certificate authority are refused clearly.
#include "mosquittobroker.h"
#include "testca.h"

#include "fleet/batchpublisher.h"
#include "fleet/benchdirectory.h"
#include "fleet/benchsubscriber.h"
#include "fleet/framebatch.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

namespace {

const BenchTopics TOPICS = benchTopics("test", "bench1");

BrokerOptions options(const MosquittoBroker& broker)
{
    BrokerOptions o;
    o.host = "127.0.0.1";
    o.port = broker.port();
    return o;
}

// Runs `step` every 10 ms until `done` or the time is up.
bool pump(const std::function<void()>& step, const std::function<bool()>& done, int milliseconds = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        step();
        if (done())
            return true;
        QThread::msleep(10);
    }
    return false;
}

// Frames numbered by their first two data bytes, 1 ms apart.
std::vector<FrameRow> numbered(uint32_t first, uint32_t count)
{
    std::vector<FrameRow> rows;
    for (uint32_t i = first; i < first + count; ++i) {
        FrameRow row{};
        row.id = 0x100 + (i % 0x700);
        row.dlc = 8;
        row.data[0] = static_cast<uint8_t>(i >> 8);
        row.data[1] = static_cast<uint8_t>(i);
        row.data[2] = static_cast<uint8_t>(i >> 16);
        row.hostMicros = 1'765'962'000'000'000 + uint64_t{i} * 1000;
        rows.push_back(row);
    }
    return rows;
}

uint32_t numberOf(const FrameRow& row)
{
    return uint32_t{row.data[2]} << 16 | uint32_t{row.data[0]} << 8 | row.data[1];
}

std::unique_ptr<MqttClient> started(BrokerOptions o, std::optional<MqttClient::Will> will = std::nullopt)
{
    auto client = std::make_unique<MqttClient>(std::move(o), std::move(will));
    std::string error;
    if (!client->start(error))
        qWarning("%s", error.c_str());
    return client;
}

BatchPublisher::Options publisherOptions(bool json, uint64_t queueFrames)
{
    BatchPublisher::Options o;
    o.topics = TOPICS;
    o.json = json;
    o.queueFrames = queueFrames;
    o.status.adapter = "ZT4A7701";
    o.status.bitRate = "500";
    return o;
}

bool run(const QString& program, const QStringList& args, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, args);
    return process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class TestMqttClient final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!haveMosquitto())
            QSKIP("the mosquitto broker is not installed (Debian package mosquitto)");
    }
    void roundTrip_data();
    void roundTrip();
    void directoryListsTheBenches();
    void brokerRestartLosesNothing();
    void queueOverflowCountedExactly();
    void hostilePayloadsSkipped();
    void wrongPasswordRefused();
    void tlsVerifiesTheBroker();
};

void TestMqttClient::roundTrip_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("binary") << false;
    QTest::newRow("json") << true;
}

void TestMqttClient::roundTrip()
{
    QFETCH(bool, json);
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    auto subClient = started(options(broker));
    BenchSubscriber subscriber(*subClient, TOPICS);
    std::vector<FrameRow> got;
    const auto collect = [&got](std::span<const FrameRow> rows) { got.insert(got.end(), rows.begin(), rows.end()); };
    QVERIFY(pump([&] { subscriber.service(collect); }, [&] { return subClient->connected(); }));

    auto pubClient = started(options(broker), MqttClient::Will{TOPICS.status, R"({"state":"offline"})"});
    BatchPublisher publisher(*pubClient, publisherOptions(json, 100'000));
    const std::vector<FrameRow> sent = numbered(0, 5000);
    size_t fed = 0;
    uint64_t now = 0;
    QVERIFY(pump(
        [&] {
            // 250 frames a tick, 5000 in all; more than a batch holds in one tick once.
            const size_t n = fed == 1000 ? MAX_BATCH_FRAMES + 10 : 250;
            const size_t take = std::min(n, sent.size() - fed);
            publisher.onBusFrames(std::span(sent).subspan(fed, take));
            fed += take;
            publisher.service(now += 10'000);
            subscriber.service(collect);
        },
        [&] { return got.size() >= sent.size(); }));
    QCOMPARE(got.size(), sent.size());
    for (size_t i = 0; i < got.size(); ++i)
        QCOMPARE(numberOf(got[i]), uint32_t(i));
    QCOMPARE(got.back().hostMicros, sent.back().hostMicros);
    QCOMPARE(subscriber.sequence().duplicates(), uint64_t(0));
    QVERIFY(subscriber.status() && subscriber.status()->online);
    QCOMPARE(subscriber.status()->format, std::string(json ? "json" : "binary"));
    QVERIFY(publisher.finish(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    QVERIFY(pump([&] { subscriber.service(collect); },
                 [&] { return subscriber.status() && !subscriber.status()->online; }));
}

void TestMqttClient::directoryListsTheBenches()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    auto writer = started(options(broker));
    QVERIFY(pump([] {}, [&] { return writer->connected(); }));
    const auto say = [&writer](const std::string& topic, const std::string& payload) {
        return writer->publish(topic, payload.data(), payload.size(), true).has_value();
    };
    QVERIFY(say("test/bench1/status", R"({"state":"online","adapter":"ZT4A7701","bitrate":"500"})"));
    QVERIFY(say("test/bench2/status", R"({"state":"offline","adapter":"ZT4A7702"})"));
    QVERIFY(say("test/bench3/status", "not a status"));
    QVERIFY(say("other/bench4/status", R"({"state":"online"})"));
    QVERIFY(say("test/deeper/bench5/status", R"({"state":"online"})"));
    // A directory opened later sees them retained.
    auto reader = started(options(broker));
    BenchDirectory directory(*reader, "test");
    QVERIFY(pump([&] { directory.service(); }, [&] { return directory.benches().size() == 2; }));
    QVERIFY(directory.benches().at("bench1").online);
    QCOMPARE(directory.benches().at("bench1").adapter, std::string("ZT4A7701"));
    QVERIFY(!directory.benches().at("bench2").online);
    QVERIFY(say("test/bench2/status", ""));  // cleared: forgotten
    QVERIFY(pump([&] { directory.service(); }, [&] { return directory.benches().size() == 1; }));
    QCOMPARE(directory.benches().begin()->first, std::string("bench1"));
}

void TestMqttClient::brokerRestartLosesNothing()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    BrokerOptions subOptions = options(broker);
    subOptions.clientId = "test-subscriber";
    subOptions.cleanSession = false;  // the broker keeps the subscription through its restart
    auto subClient = started(subOptions);
    BenchSubscriber subscriber(*subClient, TOPICS);
    std::vector<FrameRow> got;
    const auto collect = [&got](std::span<const FrameRow> rows) { got.insert(got.end(), rows.begin(), rows.end()); };
    QVERIFY(pump([&] { subscriber.service(collect); }, [&] { return subClient->connected(); }));

    auto pubClient = started(options(broker));
    BatchPublisher publisher(*pubClient, publisherOptions(false, 1'000'000));
    uint32_t fed = 0;
    uint64_t now = 0;
    const auto tick = [&] {
        const std::vector<FrameRow> rows = numbered(fed, 20);
        fed += 20;
        publisher.onBusFrames(rows);
        publisher.service(now += 10'000);
        subscriber.service(collect);
    };
    QVERIFY(!pump(tick, [] { return false; }, 500));
    broker.stop();
    QVERIFY(pump(tick, [&] { return !pubClient->connected() && !subClient->connected(); }));
    const uint32_t atStop = fed;
    QVERIFY(!pump(tick, [] { return false; }, 2000));  // frames go on while the broker is away
    QVERIFY(publisher.queue().queuedFrames() > 0);
    QVERIFY(broker.start());
    // Both come back by themselves (the retry waits at most a few seconds here).
    QVERIFY(pump(tick, [&] { return pubClient->connected() && subClient->connected(); }, 30'000));
    QVERIFY(!pump(tick, [] { return false; }, 500));
    const uint32_t total = fed;
    QVERIFY(pump([&] {
        publisher.service(now += 10'000);
        subscriber.service(collect);
    }, [&] { return got.size() >= total; }, 30'000));
    QVERIFY2(fed > atStop + 100, "frames came while the broker was away");
    QCOMPARE(publisher.queue().droppedFrames(), uint64_t(0));
    QCOMPARE(got.size(), size_t(total));
    for (size_t i = 0; i < got.size(); ++i)
        QCOMPARE(numberOf(got[i]), uint32_t(i));
}

void TestMqttClient::queueOverflowCountedExactly()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    // The publisher starts while the broker is not there yet.
    auto pubClient = started(options(broker));
    BatchPublisher publisher(*pubClient, publisherOptions(false, 1000));
    uint32_t fed = 0;
    for (const uint32_t count : {300u, 300u, 300u, 200u, 1u, 150u}) {
        publisher.onBusFrames(numbered(fed, count));
        fed += count;
        publisher.service(0);
    }
    QCOMPARE(publisher.queue().queuedFrames(), uint64_t(901));  // the single frame still fitted
    QCOMPARE(publisher.queue().droppedFrames(), uint64_t(350));
    QVERIFY(broker.start());
    auto subClient = started(options(broker));
    BenchSubscriber subscriber(*subClient, TOPICS);
    std::vector<FrameRow> got;
    const auto collect = [&got](std::span<const FrameRow> rows) { got.insert(got.end(), rows.begin(), rows.end()); };
    // The status, retained, tells a late subscriber what was lost.
    QVERIFY(pump(
        [&] {
            publisher.service(2'000'000);
            subscriber.service(collect);
        },
        [&] { return subscriber.status() && subscriber.status()->droppedFrames == 350 && got.size() >= 901; },
        30'000));
    // What was queued arrives; what was refused is exactly what is missing.
    QCOMPARE(got.size() + 350, size_t(fed));
    QVERIFY(publisher.finish(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
}

void TestMqttClient::hostilePayloadsSkipped()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    auto subClient = started(options(broker));
    BenchSubscriber subscriber(*subClient, TOPICS);
    std::vector<FrameRow> got;
    const auto collect = [&got](std::span<const FrameRow> rows) { got.insert(got.end(), rows.begin(), rows.end()); };
    QVERIFY(pump([&] { subscriber.service(collect); }, [&] { return subClient->connected(); }));
    auto attacker = started(options(broker));
    QVERIFY(pump([] {}, [&] { return attacker->connected(); }));

    std::vector<uint8_t> good;
    encodeFrameBatch({5, 0}, numbered(0, 3), good);
    std::vector<uint8_t> wrongVersion = good;
    wrongVersion[4] = 9;
    const std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> claimsMany(good.begin(), good.begin() + BATCH_HEADER_BYTES);
    claimsMany[6] = claimsMany[7] = 0xFF;
    const std::vector<uint8_t> huge(1024 * 1024, 'Z');
    std::vector<uint8_t> after;
    encodeFrameBatch({5, 1}, numbered(3, 2), after);
    const std::vector<const std::vector<uint8_t>*> payloads{&good, &wrongVersion, &truncated, &claimsMany,
                                                            &huge, &good, &after};
    for (const std::vector<uint8_t>* payload : payloads)
        QVERIFY(attacker->publish(TOPICS.frames, payload->data(), payload->size(), false));
    QVERIFY(pump([&] { subscriber.service(collect); }, [&] { return got.size() >= 5; }));
    QCOMPARE(got.size(), size_t(5));
    QCOMPARE(subscriber.skipped(BatchError::WrongVersion), uint64_t(1));
    QCOMPARE(subscriber.skipped(BatchError::Truncated), uint64_t(1));
    QCOMPARE(subscriber.skipped(BatchError::TooManyFrames), uint64_t(1));
    QCOMPARE(subscriber.skipped(BatchError::TooLarge), uint64_t(1));
    QCOMPARE(subscriber.skippedTotal(), uint64_t(4));
    QCOMPARE(subscriber.sequence().duplicates(), uint64_t(1));
}

void TestMqttClient::wrongPasswordRefused()
{
    QTemporaryDir dir;
    QVERIFY(run("/usr/bin/mosquitto_passwd", {"-b", "-c", dir.filePath("passwords"), "bench", "right horse"},
                dir.path()));
    MosquittoBroker broker(dir.path(), {"password_file " + dir.filePath("passwords")});
    QVERIFY(broker.start());
    BrokerOptions wrong = options(broker);
    wrong.user = "bench";
    wrong.password = "wrong horse";
    auto refused = started(wrong);
    MqttClient::Events events;
    QVERIFY(pump([&] { events = refused->take(); }, [&] { return events.fatal; }));
    QCOMPARE(QString::fromStdString(events.error), QString("the broker refused the user name or password (not authorised)"));
    QVERIFY(!QString::fromStdString(events.error).contains("horse"));

    BrokerOptions right = wrong;
    right.password = "right horse";
    auto accepted = started(right);
    QVERIFY(pump([] {}, [&] { return accepted->connected(); }));
}

void TestMqttClient::tlsVerifiesTheBroker()
{
    QTemporaryDir dir;
    const QString d = dir.path();
    if (!QFile::exists("/usr/bin/openssl"))
        QSKIP("openssl is not installed");
    QVERIFY(makeTestCertificates(d));
    MosquittoBroker broker(d, tlsListener(d));
    QVERIFY(broker.start());

    BrokerOptions trusted = options(broker);
    trusted.tls = true;
    trusted.caFile = d.toStdString() + "/ca.crt";
    auto good = started(trusted);
    QVERIFY(pump([] {}, [&] { return good->connected(); }));

    BrokerOptions untrusted = trusted;
    untrusted.caFile = d.toStdString() + "/other.crt";
    auto bad = started(untrusted);
    MqttClient::Events events;
    QVERIFY(pump([&] { events = bad->take(); }, [&] { return events.fatal; }));
    QVERIFY2(QString::fromStdString(events.error).contains("certificate verify failed"), events.error.c_str());
    QVERIFY(!bad->connected());
}

QTEST_GUILESS_MAIN(TestMqttClient)
#include "test_mqttclient.moc"
