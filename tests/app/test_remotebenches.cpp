// The Remote Benches window against Debian's mosquitto on 127.0.0.1: benches a recorder
// announces are listed, opened ones feed the frame list (with their name in its Bench
// column) beside the local bus, several merge by time, hostile messages are counted and
// skipped, and a broker that cannot be used is said in clear words.
#include "windowfixture.h"

#include "app/framelist/framelistview.h"
#include "app/remote/remotebenchfeed.h"
#include "app/remote/remotebencheswindow.h"
#include "fleet/batchpublisher.h"
#include "fleet/framebatch.h"
#include "monitor/captureclock.h"
#include "monitor/framemonitor.h"
#include "monitor/rowtext.h"
#include "tests/fleet/mosquittobroker.h"
#include "tests/fleet/testca.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

const QString PREFIX = QStringLiteral("lab");

// Runs the event loop until `done`, at most `milliseconds`, calling `step` between.
bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int milliseconds = 20'000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        step();
        if (done())
            return true;
        QTest::qWait(5);
    }
    return false;
}

BrokerOptions plain(const MosquittoBroker& broker)
{
    BrokerOptions options;
    options.host = "127.0.0.1";
    options.port = broker.port();
    return options;
}

// A recorder publishing a bench, as zentaro-cli record --mqtt does.
struct Recorder {
    Recorder(const MosquittoBroker& broker, const std::string& bench, bool json = false)
        : client(plain(broker), MqttClient::Will{benchTopics(PREFIX.toStdString(), bench).status, R"({"state":"offline"})"})
    {
        BatchPublisher::Options options;
        options.topics = benchTopics(PREFIX.toStdString(), bench);
        options.json = json;
        options.queueFrames = 100'000;
        options.status.adapter = "ZT4A7702";
        options.status.bitRate = "250";
        options.status.listenOnly = true;
        options.status.version = "9.8";
        publisher = std::make_unique<BatchPublisher>(client, options);
        std::string error;
        client.start(error);
    }
    // Until the broker has taken every frame handed over.
    bool publish(const std::vector<FrameRow>& rows)
    {
        publisher->onBusFrames(rows);
        const uint64_t wanted = publisher->framesPublished() + rows.size();
        return pumpUntil([this] { publisher->service(captureMicros()); },
                         [this, wanted] { return publisher->framesPublished() >= wanted; });
    }
    // Connected, and its status out for a moment.
    bool announce()
    {
        const auto step = [this] { publisher->service(captureMicros()); };
        if (!pumpUntil(step, [this] { return client.connected(); }))
            return false;
        pumpUntil(step, [] { return false; }, 300);
        return true;
    }

    MqttClient client;
    std::unique_ptr<BatchPublisher> publisher;
};

// `count` frames from `first` on, `stepMicros` apart, numbered in their first data byte.
std::vector<FrameRow> frames(uint64_t first, int count, uint64_t stepMicros, uint8_t tag)
{
    std::vector<FrameRow> rows;
    for (int i = 0; i < count; ++i) {
        FrameRow row{};
        row.id = 0x200u + tag;
        row.dlc = 2;
        row.data[0] = static_cast<uint8_t>(i);
        row.data[1] = tag;
        row.hostMicros = first + uint64_t(i) * stepMicros;
        rows.push_back(row);
    }
    return rows;
}

class Remote {
public:
    explicit Remote(WindowFixture& w) : fixture(w)
    {
        w.dlg->findChild<QPushButton*>("remoteBenchesButton")->click();
        window = w.dlg->findChild<RemoteBenchesWindow*>();
    }
    void connectTo(const QString& url)
    {
        window->findChild<QLineEdit*>("remoteBroker")->setText(url);
        window->findChild<QLineEdit*>("remotePrefix")->setText(PREFIX);
        window->findChild<QPushButton*>("remoteConnect")->click();
    }
    // Opened, connected and subscribed at the broker, so nothing published next is missed.
    bool open(const MosquittoBroker& broker, const QStringList& names)
    {
        if (!window->openBenches(names))
            return false;
        return pumpUntil([] {}, [&] {
            for (const QString& name : names)
                if (broker.subscriptions(PREFIX + "/" + name + "/frames") < 1)
                    return false;
            return true;
        });
    }
    QString opened(int row, int column) const
    {
        const QTableWidgetItem* item = window->findChild<QTableWidget*>("remoteOpened")->item(row, column);
        return item ? item->text() : QString();
    }
    FrameListModel& model() const { return fixture.dlg->monitor().frames(); }
    QString cell(int row, int column) const { return model().data(model().index(row, column)).toString(); }

    WindowFixture& fixture;
    RemoteBenchesWindow* window = nullptr;
};

}  // namespace

class TestRemoteBenches : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!haveMosquitto())
            QSKIP("the mosquitto broker is not installed (Debian package mosquitto)");
    }
    void init()
    {
        zsim_reset();
        forgetSettings();
    }
    void listedBenchFeedsTheFrameList_data();
    void listedBenchFeedsTheFrameList();
    void twoBenchesMergeByTime();
    void hostileMessagesCountedAndSkipped_data();
    void hostileMessagesCountedAndSkipped();
    void brokerProblemsSaidClearly_data();
    void brokerProblemsSaidClearly();
    void clientCertificateWhenTheBrokerAsks_data();
    void clientCertificateWhenTheBrokerAsks();
};

void TestRemoteBenches::listedBenchFeedsTheFrameList_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("binary batches") << false;
    QTest::newRow("JSON batches") << true;
}

void TestRemoteBenches::listedBenchFeedsTheFrameList()
{
    QFETCH(bool, json);
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    Recorder recorder(broker, "rig7", json);
    QVERIFY(recorder.announce());

    WindowFixture w;
    w.openQuiet();  // the local bus runs beside the remote one
    Remote remote(w);
    QCOMPARE(remote.model().columnCount(), int(FRAME_COLUMNS));  // no Bench column while all is local
    remote.connectTo(broker.url());
    auto* directory = remote.window->findChild<QTableWidget*>("remoteDirectory");
    QTRY_COMPARE_WITH_TIMEOUT(directory->rowCount(), 1, 20'000);
    const QStringList listed{"rig7", "online", "ZT4A7702", "250 kbit/s", "yes", "9.8"};
    for (int column = 0; column < listed.size(); ++column)
        QCOMPARE(directory->item(0, column)->text(), listed[column]);
    QTRY_VERIFY(remote.window->statusText().startsWith("Connected: 1 bench known."));

    directory->selectRow(0);
    remote.window->findChild<QPushButton*>("remoteOpen")->click();
    QVERIFY(remote.open(broker, {"rig7"}));
    QCOMPARE(remote.model().columnCount(), int(FRAME_COLUMNS) + 1);
    QCOMPARE(remote.model().headerData(COL_BENCH, Qt::Horizontal).toString(), QString("Bench"));
    QCOMPARE(w.dlg->findChild<FrameListView*>()->header()->count(), int(FRAME_COLUMNS) + 1);

    const int before = remote.model().rowCount();
    QVERIFY(recorder.publish(frames(captureMicros(), 40, 250, 7)));
    QTRY_COMPARE_WITH_TIMEOUT(remote.model().rowCount(), before + 40, 20'000);
    for (int row = before; row < before + 40; ++row) {
        QCOMPARE(remote.cell(row, COL_BENCH), QString("rig7"));
        QCOMPARE(remote.cell(row, COL_ID), QString("00000207"));
        QCOMPARE(remote.cell(row, COL_DATA), QString("%1 07 ").arg(row - before, 2, 16, QLatin1Char('0')).toUpper());
    }
    // The identifier lists see them as they see local frames.
    QVERIFY(w.dlg->monitor().known().contains(0x207));
    QTRY_COMPARE(remote.opened(0, 2), QString("40"));
    QVERIFY2(remote.opened(0, 1).startsWith("connected"), qPrintable(remote.opened(0, 1)));
    // A local frame is marked as such.
    w.click(IDC_SEND);
    QTRY_COMPARE(remote.model().rowCount(), before + 41);
    QCOMPARE(remote.cell(before + 40, COL_BENCH), QString("Local"));
    QCOMPARE(remote.cell(before + 40, COL_IO), QString("Out"));
    // With ZENTARO_SCREENSHOTS set to a folder, both windows are saved there as pictures.
    const QString folder = qEnvironmentVariable("ZENTARO_SCREENSHOTS");
    if (!folder.isEmpty()) {
        const QString tag = QTest::currentDataTag();
        QVERIFY(remote.window->grab().save(folder + "/remotebenches-" + tag + ".png"));
        QVERIFY(w.dlg->grab().save(folder + "/mainwindow-remote-" + tag + ".png"));
    }
}

void TestRemoteBenches::twoBenchesMergeByTime()
{
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    Recorder east(broker, "east");
    Recorder west(broker, "west");
    QVERIFY(east.announce() && west.announce());
    WindowFixture w;
    Remote remote(w);
    remote.connectTo(broker.url());
    QTRY_COMPARE_WITH_TIMEOUT(remote.window->findChild<QTableWidget*>("remoteDirectory")->rowCount(), 2, 20'000);
    QVERIFY(remote.open(broker, {"east", "west"}));

    // East's frames at even, west's at odd milliseconds; west's batch arrives second.
    const uint64_t start = captureMicros();
    QVERIFY(east.publish(frames(start, 30, 2000, 1)));
    QVERIFY(west.publish(frames(start + 1000, 30, 2000, 2)));
    QTRY_COMPARE_WITH_TIMEOUT(remote.model().rowCount(), 60, 20'000);
    for (int row = 0; row < 60; ++row) {
        const FrameRow& frame = remote.model().frameRow(size_t(row));
        QCOMPARE(frame.hostMicros, start + uint64_t(row) * 1000);
        QCOMPARE(remote.cell(row, COL_BENCH), QString(row % 2 == 0 ? "east" : "west"));
    }
}

void TestRemoteBenches::hostileMessagesCountedAndSkipped_data()
{
    QTest::addColumn<QByteArray>("payload");
    std::vector<uint8_t> good;
    encodeFrameBatch({77, 0}, frames(1'000'000, 3, 10, 1), good);
    const QByteArray batch(reinterpret_cast<const char*>(good.data()), qsizetype(good.size()));
    QByteArray wrongVersion = batch;
    wrongVersion[4] = 9;
    QByteArray millionClaimed = batch.left(int(BATCH_HEADER_BYTES));
    millionClaimed[6] = millionClaimed[7] = char(0xFF);
    QTest::newRow("wrong version") << wrongVersion;
    QTest::newRow("truncated batch") << batch.chopped(1);
    QTest::newRow("too many frames claimed") << millionClaimed;
    QTest::newRow("1 MB message") << QByteArray(1024 * 1024, 'Z');
    QTest::newRow("not a batch") << QByteArray("hello");
    QTest::newRow("JSON claiming frames it lacks") << QByteArray(R"({"v":1,"session":1,"seq":0,"frames":[{"t":1}]})");
}

void TestRemoteBenches::hostileMessagesCountedAndSkipped()
{
    QFETCH(QByteArray, payload);
    QTemporaryDir dir;
    MosquittoBroker broker(dir.path());
    QVERIFY(broker.start());
    Recorder recorder(broker, "target");
    QVERIFY(recorder.announce());
    WindowFixture w;
    Remote remote(w);
    remote.connectTo(broker.url());
    QVERIFY(remote.open(broker, {"target"}));

    MqttClient attacker(plain(broker));
    std::string error;
    QVERIFY(attacker.start(error));
    QVERIFY(pumpUntil([] {}, [&] { return attacker.connected(); }));
    QVERIFY(attacker.publish((PREFIX + "/target/frames").toStdString(), payload.constData(), size_t(payload.size()), false));
    QVERIFY(recorder.publish(frames(captureMicros(), 5, 100, 3)));
    QTRY_COMPARE_WITH_TIMEOUT(remote.model().rowCount(), 5, 20'000);
    QTRY_COMPARE(remote.opened(0, 3), QString("1"));  // skipped
    QCOMPARE(remote.opened(0, 2), QString("5"));
    QVERIFY(!remote.window->isHidden());
}

void TestRemoteBenches::brokerProblemsSaidClearly_data()
{
    QTest::addColumn<QString>("problem");
    QTest::addColumn<QString>("said");
    QTest::newRow("unreachable") << QString("unreachable") << QString("Broker: cannot reach the broker 127.0.0.1:");
    QTest::newRow("wrong password") << QString("password")
                                    << QString("Broker: the broker refused the user name or password");
    QTest::newRow("unknown certificate authority") << QString("tls") << QString("certificate verify failed");
    QTest::newRow("password in the URL") << QString("url") << QString("a password does not go into the URL");
    QTest::newRow("client key without its certificate")
        << QString("key") << QString("A client certificate needs its key, and a key its certificate.");
    QTest::newRow("client certificate on a plain broker")
        << QString("plain cert") << QString("Certificate files need an mqtts:// broker.");
}

void TestRemoteBenches::brokerProblemsSaidClearly()
{
    QFETCH(QString, problem);
    QFETCH(QString, said);
    QTemporaryDir dir;
    QStringList listener;
    if (problem == "password") {
        QProcess passwd;
        passwd.start("/usr/bin/mosquitto_passwd", {"-b", "-c", dir.filePath("passwords"), "bench", "right horse"});
        QVERIFY(passwd.waitForFinished(30'000) && passwd.exitCode() == 0);
        listener << "password_file " + dir.filePath("passwords");
    } else if (problem == "tls") {
        if (!QFile::exists("/usr/bin/openssl"))
            QSKIP("openssl is not installed");
        QVERIFY(makeTestCertificates(dir.path()));
        listener = tlsListener(dir.path());
    }
    MosquittoBroker broker(dir.path(), listener);
    if (problem != "unreachable")
        QVERIFY(broker.start());
    WindowFixture w;
    Remote remote(w);
    QString url = broker.url(problem == "tls" || problem == "key" ? "mqtts" : "mqtt");
    if (problem == "password") {
        remote.window->findChild<QLineEdit*>("remoteUser")->setText("bench");
        remote.window->findChild<QLineEdit*>("remotePassword")->setText("wrong horse");
    } else if (problem == "tls") {
        remote.window->findChild<QLineEdit*>("remoteCaFile")->setText(dir.filePath("other.crt"));
    } else if (problem == "url") {
        url = "mqtt://bench:horse@127.0.0.1";
    } else if (problem == "key") {
        remote.window->findChild<QLineEdit*>("remoteKeyFile")->setText(dir.filePath("client.key"));
    } else if (problem == "plain cert") {
        remote.window->findChild<QLineEdit*>("remoteCertFile")->setText(dir.filePath("client.crt"));
        remote.window->findChild<QLineEdit*>("remoteKeyFile")->setText(dir.filePath("client.key"));
    }
    remote.connectTo(url);
    QTRY_VERIFY2_WITH_TIMEOUT(remote.window->statusText().contains(said), qPrintable(remote.window->statusText()),
                              20'000);
    QVERIFY(!remote.window->statusText().contains("horse"));
    if (problem == "password") {
        // The user is remembered for the next run; the password never is.
        QFile settings(QSettings(QSettings::IniFormat, QSettings::UserScope, "Brelkin", "Zentaro").fileName());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray stored = settings.readAll();
        QVERIFY2(stored.contains("user=bench"), stored.constData());
        QVERIFY(!stored.contains("horse"));
    }
}

void TestRemoteBenches::clientCertificateWhenTheBrokerAsks_data()
{
    QTest::addColumn<bool>("withCertificate");
    QTest::newRow("with the client certificate") << true;
    QTest::newRow("without") << false;
}

void TestRemoteBenches::clientCertificateWhenTheBrokerAsks()
{
    QFETCH(bool, withCertificate);
    if (!QFile::exists("/usr/bin/openssl"))
        QSKIP("openssl is not installed");
    QTemporaryDir dir;
    QVERIFY(makeTestCertificates(dir.path()));
    MosquittoBroker broker(dir.path(), tlsListener(dir.path()) << "require_certificate true");
    QVERIFY(broker.start());
    WindowFixture w;
    Remote remote(w);
    remote.window->findChild<QLineEdit*>("remoteCaFile")->setText(dir.filePath("ca.crt"));
    if (withCertificate) {
        remote.window->findChild<QLineEdit*>("remoteCertFile")->setText(dir.filePath("client.crt"));
        remote.window->findChild<QLineEdit*>("remoteKeyFile")->setText(dir.filePath("client.key"));
    }
    remote.connectTo(broker.url("mqtts"));
    if (withCertificate) {
        QTRY_VERIFY2_WITH_TIMEOUT(remote.window->statusText().startsWith("Connected"),
                                  qPrintable(remote.window->statusText()), 20'000);
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(remote.window->statusText().startsWith("Broker: "),
                                  qPrintable(remote.window->statusText()), 20'000);
    }
}

QTEST_MAIN(TestRemoteBenches)
#include "test_remotebenches.moc"
