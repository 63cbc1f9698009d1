// zentaro_mqttbench [--smoke] [--seconds N] [--results FILE]
// Benches over MQTT on loopback: publishers and subscribers of the fleet library in this
// process, Debian's mosquitto started beside it. Each publisher ticks every 10 ms with the
// frames that "arrived" during the tick, timed across it, as a recorder's receive tick
// hands them over; each subscriber notes when every frame came out of its decoder. Counts
// frames lost and twice, end-to-end latency (bus arrival to decoded at the subscriber), the
// bytes per frame on the wire to the broker, and the CPU of this process and the broker.
#include "bench/machineinfo.h"
#include "bench/samples.h"
#include "bench/benchreport.h"
#include "fleet/batchpublisher.h"
#include "fleet/benchsubscriber.h"
#include "monitor/captureclock.h"
#include "tests/fleet/mosquittobroker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// One row of the results table. The rate is per bench, so the last full scenario puts 8 times
// 2,000 = 16,000 frames/s through the broker.
struct Scenario {
    const char* name;
    int benches;
    int framesPerSecond;  // each
    bool json;
};

// Filled by two threads during a run: the subscriber thread writes received and latencyMs, the
// main thread writes sent. The other fields are set after the join, which is also when the first
// two may be read.
struct Outcome {
    uint64_t sent = 0;
    uint64_t received = 0;
    uint64_t duplicates = 0;
    uint64_t wireBytes = 0;  // PUBLISH packets to the broker, whole
    Samples latencyMs;
    double processCpu = 0;  // seconds
    double brokerCpu = 0;
    double seconds = 0;
};

double processCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, from /proc.
double processCpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // The command name in field 2 stands in parentheses and may itself hold spaces, so splitting
    // starts after the last ')'. Skipping it and the space makes index 0 field 3, which puts utime
    // (field 14) at index 11 and stime (field 15) at 12.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// A PUBLISH at QoS 1: fixed header, remaining length, topic, packet id, payload.
uint64_t publishBytes(size_t topic, size_t payload)
{
    const size_t remaining = 2 + topic + 2 + payload;
    size_t lengthBytes = 1;
    // The remaining length is stored seven bits to a byte, so each further group of seven adds a
    // byte. A 15-byte topic with 200 bytes of payload leaves 219; 219 >> 7 is 1, so there are two
    // length bytes and 1 + 2 + 219 = 222 in all.
    for (size_t left = remaining >> 7; left > 0; left >>= 7)
        ++lengthBytes;
    return 1 + lengthBytes + remaining;
}

// Identifiers cycle through 0x100 to 0x6FF, so they stay standard ones. The running number and the
// bench index go in the data, and micros is the arrival time that the latency is measured from.
FrameRow benchFrame(uint32_t bench, uint64_t number, uint64_t micros)
{
    FrameRow row{};
    row.id = 0x100 + static_cast<uint32_t>(number % 0x600);
    row.dlc = 8;
    std::memcpy(row.data, &number, 4);
    row.data[7] = static_cast<uint8_t>(bench);
    row.hostMicros = micros;
    return row;
}

// Plays one scenario: connects a subscriber and a publisher per bench, feeds frames tick by tick
// on this thread while a second one drains the subscribers, then lets both sides run dry and
// gathers the counters. A broker that doesn't start leaves sent at 0, which main counts as a
// failure.
Outcome run(const Scenario& scenario, double seconds, const QString& folder)
{
    Outcome outcome;
    MosquittoBroker broker(folder);
    if (!broker.start()) {
        std::fprintf(stderr, "the broker did not start\n");
        return outcome;
    }
    BrokerOptions options;
    options.host = "127.0.0.1";
    options.port = broker.port();
    // Publishers and subscribers are constructed on a client passed by reference. Declaring them
    // after their clients means they are destroyed before them, and the broker, declared earlier
    // still, goes last.
    std::vector<std::unique_ptr<MqttClient>> subClients;
    std::vector<std::unique_ptr<BenchSubscriber>> subscribers;
    std::vector<std::unique_ptr<MqttClient>> pubClients;
    std::vector<std::unique_ptr<BatchPublisher>> publishers;
    std::string error;
    for (int b = 0; b < scenario.benches; ++b) {
        const BenchTopics topics = benchTopics("bench", "b" + std::to_string(b));
        subClients.push_back(std::make_unique<MqttClient>(options));
        subscribers.push_back(std::make_unique<BenchSubscriber>(*subClients.back(), topics));
        subClients.back()->start(error);
        pubClients.push_back(std::make_unique<MqttClient>(options));
        BatchPublisher::Options pub;
        pub.topics = topics;
        pub.json = scenario.json;
        pub.queueFrames = 60 * 21'300;
        publishers.push_back(std::make_unique<BatchPublisher>(*pubClients.back(), pub));
        pubClients.back()->start(error);
    }
    // Polls at most 500 times 10 ms, about 5 s, then carries on whether or not all clients are
    // connected.
    for (int i = 0; i < 500; ++i) {
        bool all = true;
        for (int b = 0; b < scenario.benches; ++b)
            all = all && subClients[size_t(b)]->connected() && pubClients[size_t(b)]->connected();
        if (all)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the subscriptions are made

    std::atomic<bool> publishing{true};
    std::vector<uint64_t> lastNumber(size_t(scenario.benches), UINT64_MAX);
    std::thread subscriberThread([&] {
        const auto drain = [&] {
            for (auto& subscriber : subscribers) {
                subscriber->service([&](std::span<const FrameRow> rows) {
                    // Taken once per span handed over, on the clock that also stamps hostMicros,
                    // so the two can be subtracted: a frame stamped at 5,000 and seen at 9,200
                    // counts 4.2 ms.
                    const uint64_t now = captureMicros();
                    for (const FrameRow& row : rows) {
                        outcome.latencyMs.add(double(now - row.hostMicros) / 1000.0);
                        ++outcome.received;
                    }
                });
            }
        };
        // The comma makes both calls the loop's body. Subscribers are polled about every 2 ms, and
        // that wait is part of the latency recorded.
        while (publishing)
            drain(), std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int i = 0; i < 300; ++i)  // what is still on its way, 3 s at most
            drain(), std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });

    // Baselines are read after connecting and settling, so setup doesn't enter the CPU figures.
    const double cpuBefore = processCpuSeconds();
    const double brokerBefore = processCpuSeconds(broker.pid());
    const uint64_t start = captureMicros();
    const uint64_t end = start + static_cast<uint64_t>(seconds * 1e6);
    uint64_t tick = start;
    std::vector<uint64_t> numbers(size_t(scenario.benches), 0);
    // Ticks advance by a fixed 10 ms from the start, not from when the work ended. A late tick is
    // followed by ones that don't sleep until the schedule is caught up, so 20 s are 2,000 ticks
    // whatever the delays.
    while (tick < end) {
        tick += 10'000;
        while (captureMicros() < tick)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // This tick's frames, spread over the 10 ms before it.
        const uint64_t perTick = uint64_t(scenario.framesPerSecond) / 100;
        for (int b = 0; b < scenario.benches; ++b) {
            std::vector<FrameRow> rows;
            rows.reserve(perTick);
            // At 21,300 frames/s a tick holds 213 frames, and frame 100 is stamped 100 * 10,000 /
            // 213 = 4,694 µs into it. Multiplying before dividing keeps the spread even in
            // integers. Frame numbers run on across ticks, separately per bench.
            for (uint64_t i = 0; i < perTick; ++i)
                rows.push_back(benchFrame(uint32_t(b), numbers[size_t(b)]++, tick - 10'000 + i * 10'000 / perTick));
            publishers[size_t(b)]->onBusFrames(rows);
            publishers[size_t(b)]->service(tick);
            // Counts frames handed to the publisher, so one that it never gets out shows up as
            // lost.
            outcome.sent += perTick;
        }
    }
    // Must come before publishing is cleared, so that the subscribers are still drained at full
    // pace while the last batches go out. Each publisher gets its own limit, 10 s from its turn.
    for (auto& publisher : publishers)
        publisher->finish(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    publishing = false;
    subscriberThread.join();
    // Taken after the join, so it includes the 3 s drain, as do the CPU figures below; their ratio
    // covers one interval.
    outcome.seconds = double(captureMicros() - start) / 1e6;
    outcome.processCpu = processCpuSeconds() - cpuBefore;
    outcome.brokerCpu = processCpuSeconds(broker.pid()) - brokerBefore;
    for (int b = 0; b < scenario.benches; ++b) {
        const BatchPublisher& publisher = *publishers[size_t(b)];
        const size_t topic = std::string("bench/b" + std::to_string(b) + "/frames").size();
        // Every batch's payload and its PUBLISH framing.
        outcome.wireBytes += publisher.payloadBytes() + publishBytes(topic, 0) * publisher.batchesPublished();
        outcome.duplicates += subscribers[size_t(b)]->sequence().duplicates();
    }
    for (auto& client : pubClients)
        client->stop();
    for (auto& client : subClients)
        client->stop();
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    bool smoke = false;
    double seconds = 20;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::max(1.0, std::atof(argv[++i]));
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--seconds N] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    QCoreApplication app(argc, argv);
    if (!haveMosquitto()) {
        std::printf("mosquitto is not installed: nothing measured\n");
        // A smoke run passes without a broker to test against; a measuring run doesn't.
        return smoke ? 0 : 1;
    }
    const std::vector<Scenario> scenarios =
        smoke ? std::vector<Scenario>{{"smoke", 1, 1000, false}}
              : std::vector<Scenario>{{"1 bench at the bus limit, binary", 1, 21'300, false},
                                      {"1 bench at the bus limit, JSON", 1, 21'300, true},
                                      {"8 benches at 2,000 frames/s, binary", 8, 2'000, false}};
    // Overrides --seconds when both are given.
    if (smoke)
        seconds = 1;
    QStringList table{"| scenario | frames sent | lost | twice | latency p50 | p99 | max | bytes/frame to the broker "
                      "| CPU, publishers + subscribers | CPU, broker |",
                      "|---|---|---|---|---|---|---|---|---|---|"};
    bool failed = false;
    for (const Scenario& scenario : scenarios) {
        QTemporaryDir folder;
        const Outcome o = run(scenario, seconds, folder.path());
        // The counts are unsigned: with 100 sent and 103 received, the min gives 0 instead of
        // wrapping round.
        const uint64_t lost = o.sent - std::min(o.sent, o.received);
        failed = failed || lost > 0 || o.sent == 0;
        // The CPU share is of one core: 5 CPU seconds over 25 s are 20 %, and several busy threads
        // can pass 100 %.
        table << QString("| %1 | %2 | %3 | %4 | %5 ms | %6 ms | %7 ms | %8 | %9 % | %10 % |")
                     .arg(scenario.name, grouped(o.sent), grouped(lost), grouped(o.duplicates),
                          fixed(o.latencyMs.median(), 1), fixed(o.latencyMs.quantile(0.99), 1),
                          fixed(o.latencyMs.max(), 1), fixed(double(o.wireBytes) / double(std::max<uint64_t>(1, o.sent)), 2))
                     .arg(fixed(100 * o.processCpu / o.seconds, 1), fixed(100 * o.brokerCpu / o.seconds, 1));
        std::printf("%s\n", qPrintable(table.last()));
        std::fflush(stdout);
    }
    if (!resultsPath.isEmpty() && !smoke) {
        QStringList doc{"# Benches over MQTT", "",
                        QString("Measured %1 with `bench/run.sh --mqtt` (%2 s a scenario).")
                            .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'"))
                            .arg(seconds),
                        ""};
        doc << machineDescription() << "";
        doc << "Loopback, Debian's mosquitto 2.0 started by the benchmark; publishers (`BatchPublisher`, QoS 1, "
               "a batch every 10 ms) and subscribers (`BenchSubscriber`) of the fleet library in one process, "
               "each with its own broker connection. 8-byte data frames, spread evenly over each 10 ms tick. "
               "Latency: from the frame's bus arrival time to its decoding at the subscriber, so it includes the "
               "up to 10 ms a frame waits for its tick. Bytes per frame: the PUBLISH packets to the broker (payload, "
               "topic, header) over the frames; the broker sends about as much again to each subscriber. "
               "The machine is shared with other work, so CPU and latency figures are upper bounds."
            << "";
        doc << table << "";
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) ||
            file.write(doc.join('\n').toUtf8()) < 0)
            failed = true;
    }
    return failed ? 1 : 0;
}
