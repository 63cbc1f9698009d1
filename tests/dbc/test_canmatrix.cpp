// Decodes a table of frames with our reader and decoder and with canmatrix
// through the system interpreter, and compares every signal's value; and has
// canmatrix read frames we encoded, which must hold the values asked for.
#include "dbc/dbcdecoder.h"
#include "dbc/dbcreader.h"
#include "dbc/messageencode.h"
#include "dbc/signalencode.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// The array has room for eight bytes, but only the first dlc of them belong to the frame: those
// are what canmatrix is given, and the decoder is told the same length.
struct Frame {
    uint32_t id;
    bool extended;
    uint8_t dlc;
    uint8_t data[8];
};

// The raw value stays text so that signed and unsigned 64-bit integers compare digit for digit,
// with no detour through a double that would round them above 2^53.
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
    // The fixed seed gives the same frames on each run, so the frame index in a failure message
    // can be reproduced. Bits 16 to 23 are taken because the low bits of such a generator repeat
    // quickly; the first byte drawn is 220.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint8_t>(seed >> 16);
    };
    // Zero, both signs, tiny and huge magnitudes, but no NaN or infinity: the later comparison by
    // tolerance is false for NaN and would fail even if both sides agreed.
    const float floats[] = {0.0f, -1.5f, 3.14159f, 1e-20f, -6.02e23f, 123456.789f};
    const double doubles[] = {0.0, -2.5, 2.718281828459045, 1e-300, -1.7e308, 42.0};
    for (const DbcMessage& msg : db.messages) {
        // 48 rounds cover all 36 pairs of the two floats, and give each of the four selectors
        // twelve frames.
        for (int n = 0; n < 48; ++n) {
            Frame f{msg.id, msg.extended, msg.size, {}};
            // A J1939 group also from other priorities, sources and destinations.
            if (msg.j1939 && n % 2 == 1)
            {
                // In J1939 a PDU format byte below 0xF0 means the next byte is a destination
                // address and not part of the group number, so it may be varied. From 0xF0 up it
                // belongs to the group and must stay.
                const bool destinationSpecific = (msg.id & 0xFF0000u) < 0xF00000u;
                // Example: ID 0x18FEF100 with n = 3 keeps 0x00FE0000 and 0xF100, gets priority 3
                // (0x0C000000) and source 111 (0x6F), and becomes 0x0CFEF16F. Even rounds keep the
                // database's own ID.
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
            // This has to follow the edge patterns above: all ones would read as NaN in a float.
            // For "Muxed" only the first byte is replaced, so the rest keeps its random or edge
            // content.
            if (msg.name == "Muxed") {
                const uint8_t selectors[] = {0, 1, 7, 3};
                f.data[0] = selectors[n % 4];
            } else if (msg.name == "Floats") {
                const float a = floats[n % 6];
                // The second float changes every six rounds while the first changes each round: n
                // = 8 pairs 3.14159 with -1.5.
                const float b = floats[(n / 6) % 6];
                std::memcpy(f.data, &a, 4);  // little-endian host
                uint32_t bits = 0;
                std::memcpy(&bits, &b, 4);
                // The same kind of bits stored highest byte first, to exercise the other byte
                // order: -1.5 is 0xBFC00000 and fills bytes 4 to 7 with BF C0 00 00.
                for (int i = 0; i < 4; ++i)
                    f.data[4 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
            } else if (msg.name == "Wide") {
                std::memcpy(f.data, &doubles[n % 6], 8);
            }
            // The position in this vector is the frame index that the canmatrix results are keyed
            // by, so the order must not change after this.
            frames.push_back(f);
        }
    }
    return frames;
}

bool canmatrixInstalled()
{
    // Importing the module in a child process tells whether it is usable. A missing interpreter, a
    // failed import, a crash and a timeout of 60 seconds all give false, and the tests then skip
    // instead of failing.
    QProcess probe;
    probe.start(QStringLiteral("/usr/bin/python3"), {"-c", "import canmatrix.formats"});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// canmatrix's reading of each frame: (frame index, signal name) to its values.
bool decodeWithCanmatrix(const QString& dbcFile, const std::vector<Frame>& frames,
                         std::map<std::pair<int, QString>, Value>& decoded)
{
    // The directory and its file are deleted when this object goes out of scope, so it has to
    // outlive the child process that reads them.
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    const QString framesPath = dir.filePath("frames.txt");
    {
        // The inner block closes the file, and so flushes it, before the interpreter is started.
        QFile out(framesPath);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        for (const Frame& f : frames) {
            const QByteArray data(reinterpret_cast<const char*>(f.data), f.dlc);
            // One frame a line: ID in hex, 1 for an extended ID or 0, data in hex. A standard
            // frame 0x100 with bytes 01 02 gives "100 0 0102".
            out.write(QString("%1 %2 %3\n").arg(f.id, 0, 16).arg(f.extended ? 1 : 0).arg(QString(data.toHex())).toLatin1());
        }
    }
    QProcess reference;
    reference.start(QStringLiteral("/usr/bin/python3"), {DECODE_SCRIPT, dbcFile, framesPath});
    // On a timeout or a non-zero exit code the script's error output goes to the test log, since
    // the caller only sees false.
    if (!reference.waitForFinished(120000) || reference.exitCode() != 0) {
        qWarning("%s", reference.readAllStandardError().constData());
        return false;
    }
    for (const QByteArray& line : reference.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so the split leaves an empty last piece.
        if (line.isEmpty())
            continue;
        const QList<QByteArray> fields = line.split('\t');
        // Frame index, signal name, raw value, physical value, description. The last field may be
        // empty, but its tab must be there; any other count rejects the whole result.
        if (fields.size() != 5)
            return false;
        decoded[{fields[0].toInt(), QString::fromUtf8(fields[1])}] =
            Value{QString::fromUtf8(fields[2]), fields[3].toDouble(), QString::fromUtf8(fields[4])};
    }
    return true;
}

} // namespace

// Both tests pair two sets of values by frame index and signal name and erase each pair once it is
// checked. A value found on one side only therefore fails, whichever side it is on.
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
        if (!canmatrixInstalled())
            QSKIP("python3 with canmatrix (python3-canmatrix) is not installed");

        DbcReadResult read = readDbcFile(file.toStdString());
        QVERIFY2(read.database, read.error.message.c_str());
        // The database moves out of the read result into shared ownership for the decoder; the
        // read result's copy must not be used after this.
        auto db = std::make_shared<const DbcDatabase>(std::move(*read.database));
        DbcDecoder decoder;
        decoder.setDatabases({db});

        const std::vector<Frame> frames = makeFrames(*db);
        std::map<std::pair<int, QString>, Value> expected;
        QVERIFY(decodeWithCanmatrix(file, frames, expected));
        QVERIFY(!expected.empty());

        size_t compared = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            const auto values = decoder.decode(f.id, f.extended, f.data, f.dlc);
            // The lookup has to succeed for the J1939 frames with altered IDs too, as they still
            // belong to a message of the database.
            const auto msg = decoder.find(f.id, f.extended);
            QVERIFY(msg);
            for (const DecodedSignal& v : values) {
                const QString name = QString::fromStdString(v.signal->name);
                const QString where = QString("frame %1 (%2) signal %3").arg(i).arg(QString::fromStdString(msg->name), name);
                const auto it = expected.find({static_cast<int>(i), name});
                QVERIFY2(it != expected.end(), qPrintable(where + " not decoded by canmatrix"));
                const Value& want = it->second;
                if (v.signal->type == SignalType::Integer) {
                    // Unsigned signals print the bit pattern, not the signed raw value: 64 one
                    // bits must read 18446744073709551615, not -1. Float signals are compared by
                    // physical value only.
                    const QString raw = v.signal->isSigned ? QString::number(v.raw) : QString::number(v.bits);
                    QVERIFY2(raw == want.raw, qPrintable(where + ": raw " + raw + " != " + want.raw));
                }
                // Relative above a magnitude of 1 and absolute below it: 250 may differ by
                // 2.5e-10, while 0.001 may differ by 1e-12.
                const double tolerance = 1e-12 * std::max(1.0, std::fabs(want.physical));
                QVERIFY2(std::fabs(v.physical - want.physical) <= tolerance,
                         qPrintable(where + QString(": physical %1 != %2").arg(v.physical, 0, 'g', 17).arg(want.physical, 0, 'g', 17)));
                // No description becomes an empty string, which is how the script's empty fifth
                // field arrives.
                const QString description = v.description ? QString::fromStdString(*v.description) : QString();
                QVERIFY2(description == want.description, qPrintable(where + ": " + description + " != " + want.description));
                // Erasing also makes a signal that the decoder returns twice fail its second
                // lookup.
                expected.erase(it);
                ++compared;
            }
        }
        // Nothing canmatrix decoded may be missing here.
        if (!expected.empty()) {
            const auto& [key, value] = *expected.begin();
            QFAIL(qPrintable(QString("frame %1 signal %2 decoded only by canmatrix").arg(key.first).arg(key.second)));
        }
        // Guards against a run that passes because hardly anything was decoded: on average there
        // must be more than one signal a frame.
        QVERIFY(compared > frames.size());
    }
    // Physical values across each signal's range, its ends and value-table names,
    // every page of a multiplexed message: what canmatrix reads back is what was asked,
    // to the signal's resolution.
    void encodesWhatCanmatrixReads()
    {
        if (!canmatrixInstalled())
            QSKIP("python3 with canmatrix (python3-canmatrix) is not installed");
        const QString file = QStringLiteral(DBC_DATA "/features.dbc");
        DbcReadResult read = readDbcFile(file.toStdString());
        QVERIFY2(read.database, read.error.message.c_str());
        const DbcDatabase& db = *read.database;

        // A NaN as the physical value marks a signal that canmatrix will read but whose value is
        // not checked.
        struct Asked {
            double physical;
            double tolerance;
            QString description;
        };
        std::map<std::pair<int, QString>, Asked> asked;
        std::vector<Frame> frames;
        uint64_t seed = 99;
        auto uniform = [&seed] {
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            // The top 53 bits scaled by 2^-53 lie from 0 up to but not including 1, so an index
            // made by multiplying with a size stays below that size.
            return double(seed >> 11) * 0x1p-53;
        };
        for (const DbcMessage& msg : db.messages) {
            // A message without a multiplexor yields no pages; the single 0 put in keeps the
            // modulo below from dividing by zero.
            std::vector<uint64_t> pages = multiplexorValues(msg);
            if (pages.empty())
                pages.push_back(0);
            for (int n = 0; n < 40; ++n) {
                const uint64_t mux = pages[size_t(n) % pages.size()];
                const int index = int(frames.size());
                std::vector<std::optional<SignalValue>> values(msg.signalList.size());
                uint8_t taken[8] = {};
                for (size_t i = 0; i < msg.signalList.size(); ++i) {
                    const DbcSignal& sig = msg.signalList[i];
                    // The test database has signals that overlap: only the first gets a value.
                    uint8_t mine[8] = {};
                    // Writing all ones into an empty frame gives the mask of the bits the signal
                    // occupies, whatever its byte order.
                    insertBits(sig, ~uint64_t{0}, mine);
                    bool overlaps = false;
                    for (int b = 0; b < 8; ++b)
                        overlaps = overlaps || (signalPresent(sig, mux) && (mine[b] & taken[b]));
                    if (overlaps) {
                        // The entry is still needed: canmatrix reads this signal as well, and
                        // without it the value would count as never written.
                        asked[{index, QString::fromStdString(sig.name)}] = {std::nan(""), 0, {}};
                        continue;
                    }
                    if (signalPresent(sig, mux))
                        for (int b = 0; b < 8; ++b)
                            taken[b] |= mine[b];
                    // The multiplexor is handed to encodeMessage as the page and not through the
                    // values, and must come back exactly.
                    if (sig.mux == MuxRole::Multiplexor) {
                        asked[{index, QString::fromStdString(sig.name)}] = {double(mux), 0, {}};
                        continue;
                    }
                    if (!signalPresent(sig, mux))
                        continue;
                    Asked want{};
                    // Every third frame asks by name where an integer signal has names. Rounds 0
                    // and 1 never do, which leaves them free for the two ends of the range.
                    if (sig.type == SignalType::Integer && !sig.values.empty() && n % 3 == 2) {
                        const ValueDescription& named = sig.values[size_t(uniform() * double(sig.values.size()))];
                        values[i] = SignalValue{0, *rawOfDescription(sig, named.text)};
                        // Raw 3 with factor 0.5 and offset 10 expects 11.5. Only this branch
                        // expects a description.
                        want = {double(named.value) * sig.factor + sig.offset, 1e-9, QString::fromStdString(named.text)};
                    } else {
                        const PhysicalRange range = allowedRange(sig);
                        const double lo = std::max(range.minimum, -1e6);
                        const double hi = std::min(range.maximum, 1e6);
                        const double value = n == 0 ? lo : n == 1 ? hi : lo + uniform() * (hi - lo);
                        values[i] = SignalValue{value, {}};
                        // Rounding to the nearest raw step is off by half a factor at most. With
                        // factor 0.25 and offset 0, 10.1 is stored as 40 and read as 10.0, within
                        // 0.125. Floats have no steps, so their tolerance follows their precision
                        // instead.
                        double tolerance = std::fabs(sig.factor) * 0.5 * (1 + 1e-9) + 1e-12 * std::fabs(value);
                        if (sig.type == SignalType::Float32)
                            tolerance = std::fabs(value - sig.offset) * 1.2e-7 + 1e-30;
                        else if (sig.type == SignalType::Float64)
                            tolerance = std::fabs(value) * 1e-15;
                        want = {value, tolerance, {}};
                        // canmatrix names raw values that have a description.
                        const auto bits = encodePhysical(sig, value);
                        QVERIFY2(bits.ok(), bits.error.c_str());
                    }
                    asked[{index, QString::fromStdString(sig.name)}] = want;
                }
                Frame f{msg.id, msg.extended, classicFrameLength(msg), {}};
                // Refuse turns an out-of-range value into an error, so a value that was silently
                // changed cannot reach the comparison.
                const std::string error = encodeMessage(msg, values, mux, OutOfRange::Refuse, f.data);
                QVERIFY2(error.empty(), error.c_str());
                frames.push_back(f);
            }
        }

        std::map<std::pair<int, QString>, Value> decoded;
        QVERIFY(decodeWithCanmatrix(file, frames, decoded));
        size_t compared = 0;
        for (const auto& [key, value] : decoded) {
            const QString where = QString("frame %1 signal %2").arg(key.first).arg(key.second);
            const auto it = asked.find(key);
            QVERIFY2(it != asked.end(), qPrintable(where + " read by canmatrix, never written"));
            // This must come before the comparison, which is false for any NaN.
            if (std::isnan(it->second.physical)) {  // left at zero bits under another signal
                asked.erase(it);
                continue;
            }
            QVERIFY2(std::fabs(value.physical - it->second.physical) <= it->second.tolerance,
                     qPrintable(where + QString(": canmatrix read %1, asked %2")
                                            .arg(value.physical, 0, 'g', 17)
                                            .arg(it->second.physical, 0, 'g', 17)));
            // A value asked by number may happen to have a name, so an empty expectation means
            // "not checked" and not "no name".
            if (!it->second.description.isEmpty())
                QCOMPARE(value.description, it->second.description);
            asked.erase(it);
            ++compared;
        }
        if (!asked.empty())
            QFAIL(qPrintable(QString("frame %1 signal %2 written, not read by canmatrix")
                                 .arg(asked.begin()->first.first)
                                 .arg(asked.begin()->first.second)));
        QVERIFY(compared > frames.size());
    }
};

// No window system is needed, but QProcess wants an application object, which this main creates.
QTEST_GUILESS_MAIN(TestCanmatrix)
#include "test_canmatrix.moc"
