// Decodes a table of frames with our reader and decoder and with canmatrix
// through the system interpreter, and compares every signal's value.
#include "dbc/dbcdecoder.h"
#include "dbc/dbcreader.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

struct Frame {
    uint32_t id;
    bool extended;
    uint8_t dlc;
    uint8_t data[8];
};

struct Value {
    QString raw;
    double physical;
    QString description;
};

// Random bytes for every message, with the multiplexor and float signals steered
// to values that matter.
std::vector<Frame> makeFrames(const DbcDatabase& db)
{
    std::vector<Frame> frames;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    const float floats[] = {0.0f, -1.5f, 3.14159f, 1e-20f, -6.02e23f, 123456.789f};
    const double doubles[] = {0.0, -2.5, 2.718281828459045, 1e-300, -1.7e308, 42.0};
    for (const DbcMessage& msg : db.messages) {
        for (int n = 0; n < 48; ++n) {
            Frame f{msg.id, msg.extended, msg.size, {}};
            // A J1939 group also from other priorities, sources and destinations.
            if (msg.j1939 && n % 2 == 1)
            {
                const bool destinationSpecific = (msg.id & 0xFF0000u) < 0xF00000u;
                f.id = (msg.id & 0x03FF0000u) | (uint32_t(n % 8) << 26)
                       | (destinationSpecific ? uint32_t(n * 11 % 256) << 8 : msg.id & 0xFF00u) | uint32_t(n * 37 % 256);
            }
            for (uint8_t& b : f.data)
                b = next();
            // Every pattern at the edges too: all zeros, all ones.
            if (n == 0)
                std::memset(f.data, 0, sizeof f.data);
            if (n == 1)
                std::memset(f.data, 0xFF, sizeof f.data);
            if (msg.name == "Muxed") {
                const uint8_t selectors[] = {0, 1, 7, 3};
                f.data[0] = selectors[n % 4];
            } else if (msg.name == "Floats") {
                const float a = floats[n % 6];
                const float b = floats[(n / 6) % 6];
                std::memcpy(f.data, &a, 4);  // little-endian host
                uint32_t bits = 0;
                std::memcpy(&bits, &b, 4);
                for (int i = 0; i < 4; ++i)
                    f.data[4 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
            } else if (msg.name == "Wide") {
                std::memcpy(f.data, &doubles[n % 6], 8);
            }
            frames.push_back(f);
        }
    }
    return frames;
}

} // namespace

class TestCanmatrix : public QObject {
    Q_OBJECT

private slots:
    void decodesAsCanmatrixDoes_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("every feature") << QStringLiteral(DBC_DATA "/features.dbc");
        QTest::newRow("J1939 groups by PGN") << QStringLiteral(DBC_DATA "/j1939.dbc");
    }

    void decodesAsCanmatrixDoes()
    {
        QFETCH(QString, file);
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {"-c", "import canmatrix.formats"});
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("python3 with canmatrix (python3-canmatrix) is not installed");

        DbcReadResult read = readDbcFile(file.toStdString());
        QVERIFY2(read.database, read.error.message.c_str());
        auto db = std::make_shared<const DbcDatabase>(std::move(*read.database));
        DbcDecoder decoder;
        decoder.setDatabases({db});

        const std::vector<Frame> frames = makeFrames(*db);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString framesPath = dir.filePath("frames.txt");
        {
            QFile out(framesPath);
            QVERIFY(out.open(QIODevice::WriteOnly));
            for (const Frame& f : frames) {
                const QByteArray data(reinterpret_cast<const char*>(f.data), f.dlc);
                out.write(QString("%1 %2 %3\n").arg(f.id, 0, 16).arg(f.extended ? 1 : 0).arg(QString(data.toHex())).toLatin1());
            }
        }
        QProcess reference;
        reference.start(QStringLiteral("/usr/bin/python3"), {DECODE_SCRIPT, file, framesPath});
        QVERIFY(reference.waitForFinished(120000));
        QVERIFY2(reference.exitCode() == 0, reference.readAllStandardError().constData());

        std::map<std::pair<int, QString>, Value> expected;
        for (const QByteArray& line : reference.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> fields = line.split('\t');
            QCOMPARE(fields.size(), 5);
            expected[{fields[0].toInt(), QString::fromUtf8(fields[1])}] =
                Value{QString::fromUtf8(fields[2]), fields[3].toDouble(), QString::fromUtf8(fields[4])};
        }
        QVERIFY(!expected.empty());

        size_t compared = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            const auto values = decoder.decode(f.id, f.extended, f.data, f.dlc);
            const auto msg = decoder.find(f.id, f.extended);
            QVERIFY(msg);
            for (const DecodedSignal& v : values) {
                const QString name = QString::fromStdString(v.signal->name);
                const QString where = QString("frame %1 (%2) signal %3").arg(i).arg(QString::fromStdString(msg->name), name);
                const auto it = expected.find({static_cast<int>(i), name});
                QVERIFY2(it != expected.end(), qPrintable(where + " not decoded by canmatrix"));
                const Value& want = it->second;
                if (v.signal->type == SignalType::Integer) {
                    const QString raw = v.signal->isSigned ? QString::number(v.raw) : QString::number(v.bits);
                    QVERIFY2(raw == want.raw, qPrintable(where + ": raw " + raw + " != " + want.raw));
                }
                const double tolerance = 1e-12 * std::max(1.0, std::fabs(want.physical));
                QVERIFY2(std::fabs(v.physical - want.physical) <= tolerance,
                         qPrintable(where + QString(": physical %1 != %2").arg(v.physical, 0, 'g', 17).arg(want.physical, 0, 'g', 17)));
                const QString description = v.description ? QString::fromStdString(*v.description) : QString();
                QVERIFY2(description == want.description, qPrintable(where + ": " + description + " != " + want.description));
                expected.erase(it);
                ++compared;
            }
        }
        // Nothing canmatrix decoded may be missing here.
        if (!expected.empty()) {
            const auto& [key, value] = *expected.begin();
            QFAIL(qPrintable(QString("frame %1 signal %2 decoded only by canmatrix").arg(key.first).arg(key.second)));
        }
        QVERIFY(compared > frames.size());
    }
};

QTEST_GUILESS_MAIN(TestCanmatrix)
#include "test_canmatrix.moc"
