// zentaro-cli record --mqtt and subscribe end to end through Debian's mosquitto on
// 127.0.0.1, with the simulated adapter: the recorder's file, the subscriber's file and
// an independent decoder of the documented payloads (paho-mqtt) agree frame for frame,
// also across a broker restart; what an outage queue cannot hold is counted exactly;
// hostile payloads are skipped; remote sending happens only when allowed; a wrong
// password ends the run with a clear message.
#include "mosquittobroker.h"
#include "testca.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QString CLI = QStringLiteral(ZENTARO_CLI);
const QString SIM = QStringLiteral(ZENTARO_SIM_PATH);
const QString ORACLE = QStringLiteral(MQTT_ORACLE);
const QString BASE = "zentaro/bench1";

QStringList recordArgs(const MosquittoBroker& broker, const QStringList& more)
{
    // OUT and further options come in through `more`. The broker need not be running, since its
    // port is fixed when the object is constructed.
    return QStringList{"record", "--driver", SIM, "-s", "ZT4A7701", "--mqtt", broker.url(), "--bench", "bench1"} + more;
}

QStringList subscribeArgs(const MosquittoBroker& broker, const QStringList& more)
{
    return QStringList{"subscribe", "--mqtt", broker.url(), "--bench", "bench1"} + more;
}

// A candump log's frames as "MICROS ID#DATA rx|tx", the oracle's form.
QStringList candumpFrames(const QString& path)
{
    QFile file(path);
    // Errors come back as a single entry in place of frames, so a failed list comparison prints
    // the reason. Callers that only look at the size see 1.
    if (!file.open(QIODevice::ReadOnly))
        return {"cannot read " + path};
    QStringList frames;
    // The fraction must have exactly six digits, since seconds and fraction are joined below into
    // microseconds: "(1.000000) can0 123#11 R" becomes "1000000 123#11 rx".
    static const QRegularExpression line(R"(^\((\d+)\.(\d{6})\) can0 (\S+) ([RT])$)");
    for (const QString& text : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const auto match = line.match(text);
        if (!match.hasMatch())
            return {"not a candump line: " + text};
        frames << match.captured(1) + match.captured(2) + " " + match.captured(3) + " " +
                      (match.captured(4) == "R" ? "rx" : "tx");
    }
    return frames;
}

QStringList withoutTimes(QStringList frames)
{
    // Drops the first field: "1000000 123#11 rx" becomes "123#11 rx".
    for (QString& frame : frames)
        frame = frame.section(' ', 1);
    return frames;
}

QStringList lines(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                          : QStringList{"cannot read " + path};
}

bool waitFor(const std::function<bool()>& done, int milliseconds = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    // The time is only checked between calls, so a slow `done` can run past the limit.
    while (timer.elapsed() < milliseconds) {
        if (done())
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Runs a command to its end; false when it did not end in time.
bool finished(QProcess& process, const QString& program, const QStringList& args, int milliseconds = 60'000)
{
    process.start(program, args);
    // A crash counts as not finished, but the exit code is not judged here; callers compare it
    // themselves. Once this returns true the same QProcess can be started again, and its output is
    // still there to read.
    return process.waitForFinished(milliseconds) && process.exitStatus() == QProcess::NormalExit;
}

// Waits until the process has said `text` on standard error; `said` keeps all it said.
bool saysSoon(QProcess& process, QByteArray& said, const QByteArray& text, int milliseconds = 30'000)
{
    QElapsedTimer timer;
    timer.start();
    // The text is sought in everything gathered so far, because one message may arrive split over
    // two reads. `said` belongs to the caller, so later checks also see what was read here.
    while (!said.contains(text) && timer.elapsed() < milliseconds) {
        process.waitForReadyRead(50);
        said += process.readAllStandardError();
    }
    return said.contains(text);
}

// QProcess itself only offers SIGTERM and SIGKILL. A subscriber started without --duration is
// ended this way and is expected to close its file and exit with 0.
void interrupt(QProcess& process)
{
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
}

} // namespace

// Each test that needs a broker makes its own in its own temporary folder, so retained messages,
// sessions and logs do not pass from one test to the next, and the tests can run singly or in any
// order.
class TestCliMqtt final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips all the tests of the class, usageErrors included, although
        // that one talks to no broker.
        if (!haveMosquitto())
            QSKIP("the mosquitto broker is not installed (Debian package mosquitto)");
        QProcess probe;
        probe.start("/usr/bin/python3", {"-c", "import paho.mqtt.client"});
        // Also true when python3 itself cannot be started, as waitForFinished then returns false.
        if (!probe.waitForFinished(30'000) || probe.exitCode() != 0)
            QSKIP("python3 with paho-mqtt (python3-paho-mqtt) is not installed");
    }
    void recordToSubscriber_data();
    void recordToSubscriber();
    void brokerRestartMidStream();
    void queueOverflowCountedExactly();
    void hostilePayloadsSkipped();
    void remoteSendOnlyWhenAllowed();
    void wrongPasswordRefused();
    void tlsWithTheTestAuthority();
    void lastWillMarksAVanishedBenchOffline();
    void usageErrors_data();
    void usageErrors();
};

void TestCliMqtt::recordToSubscriber_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("binary") << false;
    QTest::newRow("json") << true;
}

void TestCliMqtt::recordToSubscriber()
{
    QFETCH(bool, json);
    // Declared before the broker and so destroyed after it: the broker still writes its
    // persistence file into this folder as it stops.
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    QProcess oracle;
    oracle.start("/usr/bin/python3", {ORACLE, "listen", QString::number(broker.port()), BASE, dir.filePath("oracle.txt")});
    QProcess subscriber;
    subscriber.start(CLI, subscribeArgs(broker, {dir.filePath("sub.log")}));
    // Two subscriptions, the oracle's and the subscriber's. MQTT gives a later subscriber only
    // retained messages, so recording must not begin before both are in place or the lists
    // compared below could differ at the start.
    QVERIFY(waitFor([&] { return broker.subscriptions(BASE + "/frames") == 2; }));

    QProcess recorder;
    QStringList args = recordArgs(broker, {"--duration", "2s", dir.filePath("rec.log")});
    if (json)
        args << "--json";
    QVERIFY(finished(recorder, CLI, args));
    // Nothing at all on standard error, so an outage or a full queue reported there fails the test
    // even if the frames agree.
    QCOMPARE(recorder.readAllStandardError(), QByteArray());
    QCOMPARE(recorder.exitCode(), 0);
    QVERIFY(oracle.waitForFinished(30'000));
    QCOMPARE(oracle.exitCode(), 0);
    QByteArray said;
    // The offline notice marks the end of the recording for the subscriber; interrupting it
    // earlier could cut sub.log short.
    QVERIFY(saysSoon(subscriber, said, "bench bench1 is offline"));
    interrupt(subscriber);
    QVERIFY(subscriber.waitForFinished(20'000));
    QCOMPARE(subscriber.exitCode(), 0);

    const QStringList recorded = candumpFrames(dir.filePath("rec.log"));
    const QStringList received = candumpFrames(dir.filePath("sub.log"));
    const QStringList decoded = lines(dir.filePath("oracle.txt"));
    // Guards the comparisons below, which two empty lists would pass.
    QVERIFY2(recorded.size() > 200, qPrintable(recorded.join('\n')));
    // Identifier, data, direction and order are compared here, without the times.
    QCOMPARE(withoutTimes(received), withoutTimes(recorded));
    // The oracle reads the times from the payload as documented; the file has the same.
    QCOMPARE(received, decoded);
}

void TestCliMqtt::brokerRestartMidStream()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    QProcess subscriber;
    // A session the broker keeps (and saves through its restart) for this subscriber.
    subscriber.start(CLI, subscribeArgs(broker, {"--client-id", "desk-1", dir.filePath("sub.log")}));
    QVERIFY(waitFor([&] { return broker.subscriptions(BASE + "/frames") == 1; }));
    QProcess recorder;
    // Nine seconds cover about two with the broker, three without it and the rest for reconnecting
    // and sending what was queued.
    recorder.start(CLI, recordArgs(broker, {"--duration", "9s", dir.filePath("rec.log")}));
    QVERIFY(recorder.waitForStarted());
    QThread::msleep(2000);
    broker.stop();
    QThread::msleep(3000);
    // The same object is started again because it keeps its port and folder: both programs find
    // the broker at the URL they were given, and it reads back the persistence file saved by
    // stop().
    QVERIFY(broker.start());
    QVERIFY(recorder.waitForFinished(60'000));
    QCOMPARE(recorder.exitCode(), 0);
    const QByteArray said = recorder.readAllStandardError();
    // Shows that the recorder really met the outage; otherwise the comparison below would prove
    // nothing about the queue.
    QVERIFY2(said.contains("frames are queued meanwhile"), said.constData());
    QByteArray subscriberSaid;
    QVERIFY(saysSoon(subscriber, subscriberSaid, "bench bench1 is offline"));
    interrupt(subscriber);
    QVERIFY(subscriber.waitForFinished(20'000));
    const QStringList recorded = candumpFrames(dir.filePath("rec.log"));
    const QStringList received = candumpFrames(dir.filePath("sub.log"));
    QVERIFY(recorded.size() > 1000);
    // Every frame once, in order: none lost to the outage, none twice from the resends.
    QCOMPARE(withoutTimes(received), withoutTimes(recorded));
}

void TestCliMqtt::queueOverflowCountedExactly()
{
    // No broker at all: the queue (10 ms at the bus's limit, 106 frames at 500 kbit/s)
    // fills, and the frames that did not fit plus those left waiting are all the frames.
    QTemporaryDir dir;
    // Never started; it only supplies a port that was free a moment ago, where a connection is
    // refused.
    MosquittoBroker broker(dir.path());
    QProcess recorder;
    QVERIFY(finished(recorder, CLI, recordArgs(broker, {"--queue", "10ms", "--duration", "2s", dir.filePath("rec.log")})));
    QCOMPARE(recorder.exitCode(), 0);
    const QString said = QString::fromUtf8(recorder.readAllStandardError());
    QVERIFY2(said.contains("the queue for the broker is full (106 frames)"), qPrintable(said));
    // Takes the pattern's first group without its thousands separators, so "1,234" gives 1234.
    // Without a match it gives -1, which the range checks below turn into a failure.
    const auto number = [&said](const QString& pattern) {
        const auto match = QRegularExpression(pattern).match(said);
        return match.hasMatch() ? match.captured(1).remove(',').toLongLong() : -1;
    };
    const qint64 dropped = number(R"(([\d,]+) frames did not fit the queue)");
    const qint64 waiting = number(R"(([\d,]+) frames were still waiting)");
    QVERIFY2(dropped > 0 && waiting > 0 && waiting <= 106, qPrintable(said));
    // The recorder's own file does not depend on the broker, so its frame count is the total that
    // dropped and waiting frames must add up to.
    QCOMPARE(dropped + waiting, qint64(candumpFrames(dir.filePath("rec.log")).size()));
}

void TestCliMqtt::hostilePayloadsSkipped()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    QProcess subscriber;
    subscriber.start(CLI, subscribeArgs(broker, {dir.filePath("sub.log")}));
    QVERIFY(waitFor([&] { return broker.subscriptions(BASE + "/frames") == 1; }));
    const QString port = QString::number(broker.port());
    // With QoS 1 mosquitto_pub ends only after the broker has acknowledged the message, so the
    // payloads reach it one after the other.
    const QStringList pub{"-h", "127.0.0.1", "-p", port, "-q", "1", "-t", BASE + "/frames"};
    // Runs one command after another; finished() waits for each before the next is started.
    QProcess tool;
    // A newer version, a header claiming 65,535 frames with none there, a 1 MB message,
    // JSON that is no batch.
    const QList<QByteArray> hostile{QByteArray("ZTFB\x02", 5), QByteArray("ZTFB\x01\x00\xff\xff", 8) + QByteArray(20, 'a'),
                                    QByteArray(1024 * 1024, 'Z'), QByteArray(R"({"v":1,"frames":7})")};
    for (const QByteArray& payload : hostile) {
        // A file can carry the null byte of the second payload and the size of the third, which a
        // command-line argument cannot. Rewriting it is fine, as the previous mosquitto_pub has
        // ended by then.
        QFile file(dir.filePath("payload.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(payload);
        file.close();
        QVERIFY(finished(tool, "/usr/bin/mosquitto_pub", pub + QStringList{"-f", file.fileName()}));
    }
    // Then a sound batch, made by the independent encoder.
    QVERIFY(finished(tool, "/usr/bin/python3", {ORACLE, "send", port, BASE + "/frames", "123#1122", "1ABCDEF0#"}));
    // Two frames in the file show that the subscriber went on after the bad messages. While the
    // file cannot be read or ends in half a line, candumpFrames gives one entry, so the polling
    // just continues.
    QVERIFY(waitFor([&] { return candumpFrames(dir.filePath("sub.log")).size() == 2; }));
    interrupt(subscriber);
    QVERIFY(subscriber.waitForFinished(20'000));
    QCOMPARE(subscriber.exitCode(), 0);
    const QString said = QString::fromUtf8(subscriber.readAllStandardError());
    // In the order of the payloads above, one reason for each.
    for (const char* reason : {"unknown batch version", "too many frames claimed", "message too large",
                               "not a frame batch"})
        QVERIFY2(said.contains(reason), qPrintable(said));
    QVERIFY2(said.contains("4 malformed messages skipped"), qPrintable(said));
    QCOMPARE(withoutTimes(candumpFrames(dir.filePath("sub.log"))), (QStringList{"123#1122 rx", "1ABCDEF0# rx"}));
}

void TestCliMqtt::remoteSendOnlyWhenAllowed()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    const QString port = QString::number(broker.port());
    // Both passes use the same broker and differ only in the option and the output file, so the
    // option alone accounts for the different results.
    for (const bool allowed : {false, true}) {
        const QString out = dir.filePath(allowed ? "allowed.log" : "refused.log");
        QProcess recorder;
        QStringList args = recordArgs(broker, {"--duration", "4s", out});
        if (allowed)
            args << "--allow-remote-send";
        recorder.start(CLI, args);
        QVERIFY(recorder.waitForStarted());
        // The tx topic is only subscribed to when remote sending is allowed, so wait
        // for the recorder to be online instead.
        QVERIFY(waitFor([&] { return QFile(out).size() > 0; }));
        // The growing file only shows that frames are being captured; this leaves time for the
        // subscription to the tx topic to reach the broker. The wait, this pause and both sends
        // have to fit into the recorder's four seconds.
        QThread::msleep(500);
        QProcess sender;
        QVERIFY(finished(sender, "/usr/bin/python3", {ORACLE, "send", port, BASE + "/tx", "5A5#CAFE"}));
        // The same batch again, as QoS 1 may deliver it: sent once all the same.
        QVERIFY(finished(sender, "/usr/bin/python3", {ORACLE, "send", port, BASE + "/tx", "5A5#CAFE"}));
        QVERIFY(recorder.waitForFinished(30'000));
        QCOMPARE(recorder.exitCode(), 0);
        // The recorder logs what it sends as "tx"; the filter leaves out the simulated traffic it
        // receives.
        const QStringList sent = withoutTimes(candumpFrames(out)).filter(" tx");
        // Exactly one entry when allowed, though the batch was published twice, and none when not.
        QCOMPARE(sent, allowed ? QStringList{"5A5#CAFE tx"} : QStringList{});
    }
}

void TestCliMqtt::wrongPasswordRefused()
{
    QTemporaryDir dir;
    QProcess make;
    QVERIFY(finished(make, "/usr/bin/mosquitto_passwd", {"-b", "-c", dir.filePath("passwords"), "bench", "s3cret"}));
    // Seeing password_file among the extra settings, start() leaves out "allow_anonymous true", so
    // a login is required.
    MosquittoBroker broker(dir.path(), {"password_file " + dir.filePath("passwords")});
    QVERIFY(broker.start());
    QFile file(dir.filePath("password"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("wrong-one\n");
    file.close();
    QProcess subscriber;
    // No --duration is given: the subscriber has to give up by itself when refused, or finished()
    // fails after its 60 seconds.
    QVERIFY(finished(subscriber, CLI, subscribeArgs(broker, {"--user", "bench", "--password-file", file.fileName(),
                                                              dir.filePath("sub.log")})));
    // The same status as for an untrusted certificate in the TLS test; wrong usage gives 2.
    QCOMPARE(subscriber.exitCode(), 4);
    const QByteArray said = subscriber.readAllStandardError();
    QCOMPARE(said, QByteArray("zentaro-cli: the broker refused the user name or password (not authorised)\n"));
    // The right one from the environment.
    QProcess recorder;
    // setProcessEnvironment replaces the whole environment, so the variable is added to a copy of
    // the system's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ZENTARO_MQTT_PASSWORD", "s3cret");
    recorder.setProcessEnvironment(environment);
    // No OUT here: with --mqtt the recorder may run without a file.
    QVERIFY(finished(recorder, CLI, recordArgs(broker, {"--user", "bench", "--duration", "1s"})));
    QCOMPARE(recorder.readAllStandardError(), QByteArray());
    QCOMPARE(recorder.exitCode(), 0);
}

void TestCliMqtt::tlsWithTheTestAuthority()
{
    QTemporaryDir dir;
    const QString d = dir.path();
    if (!QFile::exists("/usr/bin/openssl"))
        QSKIP("openssl is not installed");
    QVERIFY(makeTestCertificates(d));
    MosquittoBroker broker(d, tlsListener(d));
    QVERIFY(broker.start());
    const QStringList tls{"subscribe", "--mqtt", broker.url("mqtts"), "--bench", "bench1", "--duration", "1s"};
    QProcess trusting;
    // The two subscribers differ only in the authority file and their output, so the second one's
    // failure comes from the certificate check and not from the listener.
    QVERIFY(finished(trusting, CLI, tls + QStringList{"--ca-file", d + "/ca.crt", dir.filePath("a.log")}));
    QCOMPARE(trusting.readAllStandardError(), QByteArray());
    QCOMPARE(trusting.exitCode(), 0);
    QProcess doubting;
    QVERIFY(finished(doubting, CLI, tls + QStringList{"--ca-file", d + "/other.crt", dir.filePath("b.log")}));
    QCOMPARE(doubting.exitCode(), 4);
    const QByteArray said = doubting.readAllStandardError();
    QVERIFY2(said.contains("certificate verify failed"), said.constData());
}

void TestCliMqtt::lastWillMarksAVanishedBenchOffline()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    // The retained status as a newcomer reads it.
    const auto status = [&broker] {
        QProcess sub;
        // -C 1 ends after the first message and -W 2 gives up after two seconds, so a status not
        // yet there gives empty output and waitFor tries again. Every call is a new client, which
        // is why it gets the retained message.
        sub.start("/usr/bin/mosquitto_sub", {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-C", "1",
                                             "-W", "2", "-t", BASE + "/status"});
        sub.waitForFinished(10'000);
        return sub.readAllStandardOutput();
    };
    QProcess recorder;
    // Long enough that the recorder cannot reach its regular end, and say goodbye itself, before
    // it is killed.
    recorder.start(CLI, recordArgs(broker, {"--duration", "60s"}));
    QVERIFY(waitFor([&] { return status().contains(R"("state":"online")"); }));
    ::kill(static_cast<pid_t>(recorder.processId()), SIGKILL);
    // SIGKILL cannot be caught, so the recorder sends nothing more. The closed connection makes
    // the broker publish the will it was given at connecting.
    QVERIFY(recorder.waitForFinished(10'000));
    // Gone without a word: the broker says so for it.
    QVERIFY(waitFor([&] { return status().contains(R"("state":"offline")"); }));
    // The will's payload names the adapter too, not just the state.
    QVERIFY(status().contains(R"("adapter":"ZT4A7701")"));
}

void TestCliMqtt::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // These rows expect a usage error with exit status 2, so the address only has to be well
    // formed; no broker is meant to answer there.
    const QString url = "mqtt://127.0.0.1:1";
    QTest::newRow("password in the URL") << QStringList{"subscribe", "--mqtt", "mqtt://u:pw@127.0.0.1", "--bench", "b", "x.log"}
                                         << "--mqtt: a password does not go into the URL";
    QTest::newRow("no bench") << QStringList{"subscribe", "--mqtt", url, "x.log"} << "--mqtt needs --bench NAME";
    QTest::newRow("wildcard bench") << QStringList{"subscribe", "--mqtt", url, "--bench", "b#", "x.log"}
                                    << "--bench: 'b#' is no bench name";
    QTest::newRow("TLS file without mqtts") << QStringList{"subscribe", "--mqtt", url, "--bench", "b", "--ca-file", "ca.crt", "x.log"}
                                            << "--ca-file needs an mqtts:// broker";
    QTest::newRow("json without mqtt") << QStringList{"record", "--simulate", "--json", "x.log"} << "--json needs --mqtt";
    QTest::newRow("record without OUT or mqtt") << QStringList{"record", "--simulate"} << "record needs OUT";
    QTest::newRow("subscribe without mqtt") << QStringList{"subscribe", "x.log"}
                                            << "subscribe needs --mqtt URL and --bench NAME";
    QTest::newRow("remote send while listening only")
        << QStringList{"record", "--simulate", "--mqtt", url, "--bench", "b", "--listen-only", "--allow-remote-send"}
        << "--allow-remote-send and --listen-only exclude each other";
}

void TestCliMqtt::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QProcess cli;
    QVERIFY(finished(cli, CLI, args));
    QCOMPARE(cli.exitCode(), 2);
    const QByteArray said = cli.readAllStandardError();
    // Only the beginning is compared, so a row may give just the first part of a longer message.
    QVERIFY2(said.startsWith("zentaro-cli: " + message.toUtf8()), said.constData());
}

QTEST_GUILESS_MAIN(TestCliMqtt)
#include "test_cli_mqtt.moc"
