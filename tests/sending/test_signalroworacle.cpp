// Message rows sent through the sender's own thread, as the link receives them: the
// transmit lines written are read back into frames, decoded by canmatrix and their
// checksums worked out by crcmod, both through the system interpreter. The values must
// be the generators' at each frame's deadline, the counters must step without a gap.
#include "dbc/dbcreader.h"
#include "protocol/framedecoder.h"
#include "sending/periodicscheduler.h"
#include "sending/sender.h"
#include "sending/signalmessagerow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

namespace {

// Runs a bare import of the module and takes a zero exit code as proof that it loads. An
// interpreter that fails to start, crashes or needs more than a minute counts as not having the
// module.
bool pythonHas(const char* module)
{
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {"-c", QString("import ") + module});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Gives the script's output as its non-empty lines. After a timeout or a non-zero exit it passes
// the script's errors to the test log and returns an empty list, so a caller notices a failure
// through the missing lines.
QList<QByteArray> runPython(const QString& script, const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning("%s", process.readAllStandardError().constData());
        return {};
    }
    // Splitting after the last newline leaves an empty element behind. It has to go, because
    // callers count the lines and match them to frames by position.
    QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

SignalSetting setting(const char* signal, GeneratorKind kind, double minimum, double maximum, double periodMs = 1000)
{
    SignalSetting s;
    s.signal = signal;
    s.generator.kind = kind;
    s.generator.minimum = minimum;
    s.generator.maximum = maximum;
    s.generator.periodMs = periodMs;
    return s;
}

// One frame with what is needed to work out its expected values: the time drives the waveforms,
// the index drives counters and toggles.
struct Received {
    CanFrame frame;
    double seconds;  // its deadline after the row's start
    size_t index;    // among its row's frames
};

} // namespace

class TestSignalRowOracle : public QObject {
    Q_OBJECT

private slots:
    void linkCarriesTheRequestedValues()
    {
        // Both modules are needed, one to decode the signals and one to work out the checksums, so
        // the test is skipped if either is absent.
        if (!pythonHas("canmatrix.formats") || !pythonHas("crcmod"))
            QSKIP("python3 with canmatrix and crcmod (python3-canmatrix, python3-crcmod) is not installed");
        const QString dbcPath = QStringLiteral(DATA_DIR "/signalrows.dbc");
        DbcReadResult read = readDbcFile(dbcPath.toStdString());
        QVERIFY2(read.database, read.error.message.c_str());
        // One read-only database is shared by both rows bound below.
        const auto db = std::make_shared<const DbcDatabase>(std::move(*read.database));

        SignalRowSpec drive;
        drive.message = "Drive";
        drive.settings = {setting("Speed", GeneratorKind::Sine, 0, 200, 500), setting("Torque", GeneratorKind::Triangle, -500, 500, 200),
                          setting("Counter", GeneratorKind::Counter, 0, 0), setting("Flag", GeneratorKind::Toggle, 0, 1)};
        // Gear is chosen by the name of its value instead of a number, so it is later checked
        // against the description canmatrix reads, not against its physical value.
        drive.settings.push_back({"Gear", {}});
        drive.settings.back().generator.valueName = "D";
        drive.checksum.signal = "Crc";
        drive.checksum.spec.kind = ChecksumKind::Crc8Autosar;
        drive.checksum.spec.dataIdBytes = 2;
        drive.checksum.spec.dataId = 0x0123;
        SignalRowSpec pages;
        pages.message = "Pages";
        // The multiplexer value picks the page that carries Pressure and Ratio; the decoded Page
        // signal must read 1 in each of these frames.
        pages.muxValue = 1;
        pages.settings = {setting("Pressure", GeneratorKind::Ramp, -100, 100, 300), setting("Ratio", GeneratorKind::Sine, -1.5, 1.5, 400),
                          setting("Alive", GeneratorKind::Counter, 0, 0)};
        pages.checksum.signal = "Sum";
        pages.checksum.spec.kind = ChecksumKind::Sum;
        // Drive is bound to a standard id and Pages to an extended one. The rest of the test tells
        // the two rows apart by that flag alone.
        const auto driveRow = SignalMessageRow::bind(drive, 0x123, false, {db});
        QVERIFY2(driveRow.row, driveRow.error.c_str());
        const auto pagesRow = SignalMessageRow::bind(pages, 0x18FF1000, true, {db});
        QVERIFY2(pagesRow.row, pagesRow.error.c_str());

        // Guards the written bytes and the deadlines, which the sender's thread fills while this
        // one reads the bytes.
        std::mutex mutex;
        std::string written;
        std::map<uint64_t, std::vector<int64_t>> dues;
        Sender sender([&](std::string_view bytes) {
            std::lock_guard lock(mutex);
            written += bytes;
            return true;
        });
        PeriodicScheduler scheduler;
        // Keeps each deadline under its row number, the 1 or 2 handed to start() below. The
        // expected values are worked out from these deadlines, not from the time a frame happened
        // to go out, so a late thread does not disturb them.
        scheduler.setObserver([&](uint64_t row, int64_t dueUs, int64_t, int64_t) {
            std::lock_guard lock(mutex);
            dues[row].push_back(dueUs);
        });
        sender.addSource(&scheduler, nullptr);
        sender.open();
        // 80 frames take a counter of 16 values round five full times, so the wrap is seen
        // repeatedly.
        const int perRow = 80;
        // Both rows share this start, and it is also the zero from which the waveforms' time is
        // measured.
        const int64_t start = Sender::nowUs();
        scheduler.start(1, PeriodicRow{{}, 10'000, perRow, driveRow.row}, start);
        scheduler.start(2, PeriodicRow{{}, 7'000, perRow, pagesRow.row}, start);
        sender.wake();

        std::vector<DecodedFrame> frames;
        QElapsedTimer waited;
        waited.start();
        size_t used = 0;
        std::string lines;
        // Ends once both rows have sent everything, 160 frames in total. The 20 second limit turns
        // a stall into a failed size comparison below instead of a hang.
        while (frames.size() < 2 * perRow && waited.elapsed() < 20000) {
            QThread::msleep(5);
            {
                // Copies just the bytes added since the last round, with the lock held briefly;
                // used remembers how far the text has been taken.
                std::lock_guard lock(mutex);
                lines.append(written, used);
                used = written.size();
            }
            // A carriage return ends each line. A line that is only partly written stays in lines
            // and is completed by a later round. The erase runs after the body, so the view handed
            // to the decoder is still valid there.
            for (size_t end; (end = lines.find('\r')) != std::string::npos; lines.erase(0, end + 1)) {
                const auto frame = decodeFrameLine(std::string_view(lines).substr(0, end));
                QVERIFY(frame);
                frames.push_back(*frame);
                sender.onAnswer(true, Sender::nowUs());  // as the adapter would
            }
        }
        sender.close();
        sender.removeSource(&scheduler);
        QCOMPARE(frames.size(), size_t(2 * perRow));

        // Each row's frames in the order written are its deadlines in order.
        std::vector<Received> received;
        // Indexed directly by row number 1 or 2, so slot 0 stays unused.
        size_t next[3] = {};
        for (const DecodedFrame& f : frames) {
            const uint64_t row = f.frame.extended() ? 2 : 1;
            const size_t index = next[row]++;
            // Pairs the row's n-th frame with its n-th deadline and turns microseconds into
            // seconds: a deadline 10,000 after the start becomes 0.01.
            received.push_back({f.frame, double(dues[row][index] - start) / 1e6, index});
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile framesFile(dir.filePath("frames.txt"));
        QFile casesFile(dir.filePath("cases.txt"));
        QVERIFY(framesFile.open(QIODevice::WriteOnly) && casesFile.open(QIODevice::WriteOnly));
        for (const Received& r : received) {
            const QByteArray hex = QByteArray(reinterpret_cast<const char*>(r.frame.data), r.frame.dlc).toHex();
            framesFile.write(QString("%1 %2 %3\n").arg(r.frame.id, 0, 16).arg(r.frame.extended() ? 1 : 0).arg(QString(hex)).toLatin1());
            // Restates each row's checksum settings for crcmod. The 2 and 0123 are the data ID
            // length and value given to drive above, so a change there must be repeated here; the
            // sum uses no data ID and has zeros in those places.
            casesFile.write((r.frame.extended() ? "sum 00 00 00 0 0 0000 before 7f " : "crc 2f ff ff 0 2 0123 before 7f ") + hex + "\n");
        }
        framesFile.close();
        casesFile.close();
        const QList<QByteArray> decoded = runPython(DECODE_SCRIPT, {dbcPath, framesFile.fileName()});
        const QList<QByteArray> checksums = runPython(CHECKSUM_SCRIPT, {casesFile.fileName()});
        // Checksums are looked up by frame position below, so there must be exactly one for each
        // frame. This also catches a script that failed.
        QCOMPARE(checksums.size(), qsizetype(received.size()));

        // Both maps are keyed by frame number and signal name, taken from the first two of the
        // five tab-separated fields.
        std::map<std::pair<size_t, QString>, double> physical;
        std::map<std::pair<size_t, QString>, QString> description;
        for (const QByteArray& line : decoded) {
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 5);
            physical[{fields[0].toULongLong(), QString(fields[1])}] = fields[3].toDouble();
            description[{fields[0].toULongLong(), QString(fields[1])}] = QString::fromUtf8(fields[4]);
        }
        // A signal canmatrix did not report fails here instead of passing as a zero. The limit is
        // inclusive, so a tolerance of 0 asks for the exact value.
        const auto near = [&](size_t i, const char* name, double want, double tolerance) {
            const auto it = physical.find({i, name});
            if (it == physical.end()) {
                qWarning("frame %zu: canmatrix read no %s", i, name);
                return false;
            }
            if (std::fabs(it->second - want) <= tolerance)
                return true;
            qWarning("frame %zu: %s read %.17g, asked %.17g", i, name, it->second, want);
            return false;
        };
        const double pi = std::numbers::pi;
        std::map<uint64_t, double> lastCounter;
        for (size_t i = 0; i < received.size(); ++i) {
            const Received& r = received[i];
            const double t = r.seconds;
            if (!r.frame.extended()) {
                // A sine from 0 to 200 swings by 100 around 100: at t = 0.125 s, a quarter of the
                // period, 200 is expected.
                QVERIFY(near(i, "Speed", 100 + 100 * std::sin(2 * pi * t / 0.5), 0.005 + 1e-9));
                // p is the part of the 0.2 s period that has passed. The triangle climbs from -500
                // to 500 in the first half and falls back in the second: p = 0.25 gives 0, p = 0.5
                // gives 500 and p = 0.75 gives 0 again.
                const double p = std::fmod(t / 0.2, 1.0);
                QVERIFY(near(i, "Torque", p < 0.5 ? -500 + 2000 * p : 500 - 2000 * (p - 0.5), 0.125 + 1e-9));
                // The toggle follows the frame's index and not the time: even frames carry 0, odd
                // ones 1.
                QVERIFY(near(i, "Flag", double(r.index % 2), 0));
                QCOMPARE((description[{i, "Gear"}]), QString("D"));
                QVERIFY(near(i, "Crc", checksums[qsizetype(i)].toDouble(), 0));
                QVERIFY(near(i, "Counter", double(r.index % 16), 0));
            } else {
                QVERIFY(near(i, "Page", 1, 0));
                // The ramp climbs through its range and jumps back: 0.15 s is half the period and
                // gives 0, while 0.3 s gives -100 again.
                QVERIFY(near(i, "Pressure", -100 + 200 * std::fmod(t / 0.3, 1.0), 0.005 + 1e-9));
                QVERIFY(near(i, "Ratio", 1.5 * std::sin(2 * pi * t / 0.4), 1e-6));
                // Only the low four bits of the sum are compared, so a sum of 0x1A3 is expected as
                // 3.
                QVERIFY(near(i, "Sum", double(checksums[qsizetype(i)].toInt() & 0x0F), 0));
                QVERIFY(near(i, "Alive", double(r.index % 16), 0));
            }
            // Counters step by one from frame to frame, wrapping after 15.
            const uint64_t row = r.frame.extended() ? 2 : 1;
            const double counter = physical[{i, r.frame.extended() ? "Alive" : "Counter"}];
            // A row's first frame has no predecessor to compare with. After 15 the expected value
            // is fmod(16, 16), which is 0.
            if (const auto last = lastCounter.find(row); last != lastCounter.end()) {
                const double expected = std::fmod(last->second + 1, 16);
                QCOMPARE(counter, expected);
            }
            lastCounter[row] = counter;
        }
    }
};

QTEST_GUILESS_MAIN(TestSignalRowOracle)
#include "test_signalroworacle.moc"
