// Message checksums: CRC-8 variants against their published check values, XOR and sum
// by hand, the data ID and the covered bytes, the checksum signal written last; and a
// few hundred random cases against crcmod through the system interpreter.
#include "dbc/dbcreader.h"
#include "dbc/messagechecksum.h"
#include "dbc/signaldecode.h"
#include "dbc/signalencode.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Nine bytes, 0x31 to 0x39; the terminating zero is not counted.
QByteArray check()
{
    return QByteArrayLiteral("123456789");
}

// The span only points into the array and does not keep it alive. A temporary argument lasts until
// the end of the full expression, so the result must be used there and not stored.
std::span<const uint8_t> bytesOf(const QByteArray& text)
{
    return {reinterpret_cast<const uint8_t*>(text.constData()), size_t(text.size())};
}

DbcMessage messageFrom(const std::string& signalLines, int size = 8)
{
    // Wraps the signal lines in a minimal database with a single message, so the tests use signals
    // as the reader produces them. A parse error is logged and gives an empty message.
    const DbcReadResult read = readDbc("BO_ 1 M: " + std::to_string(size) + " X\n" + signalLines);
    if (!read.database) {
        qWarning("%s", read.error.message.c_str());
        return {};
    }
    return read.database->messages[0];
}

// One random case: the same spec and bytes go to the script and to checksumOf, and its position in
// the list pairs the two results.
struct Case {
    ChecksumSpec spec;
    uint8_t data[8];
};

} // namespace

class TestChecksum : public QObject {
    Q_OBJECT

private slots:
    // Check values of "123456789" as the CRC catalogues publish them.
    void crcCheckValues_data()
    {
        QTest::addColumn<int>("poly");
        QTest::addColumn<int>("init");
        QTest::addColumn<int>("xorOut");
        QTest::addColumn<bool>("reflected");
        QTest::addColumn<int>("expected");
        QTest::newRow("SAE J1850") << 0x1D << 0xFF << 0xFF << false << 0x4B;
        QTest::newRow("AUTOSAR") << 0x2F << 0xFF << 0xFF << false << 0xDF;
        // This row and the next differ only in the final XOR, and so do their results: 0xF4 ^ 0x55
        // = 0xA1.
        QTest::newRow("SMBUS") << 0x07 << 0x00 << 0x00 << false << 0xF4;
        QTest::newRow("I-432-1") << 0x07 << 0x00 << 0x55 << false << 0xA1;
        QTest::newRow("GSM-A") << 0x1D << 0x00 << 0x00 << false << 0x37;
        QTest::newRow("CDMA2000") << 0x9B << 0xFF << 0x00 << false << 0xDA;
        QTest::newRow("MIFARE-MAD") << 0x1D << 0xC7 << 0x00 << false << 0x99;
        QTest::newRow("GSM-B") << 0x49 << 0x00 << 0xFF << false << 0x94;
        // The polynomial is written highest bit first even for the reflected variants: 0x31 here,
        // not its mirror image 0x8C.
        QTest::newRow("MAXIM-DOW") << 0x31 << 0x00 << 0x00 << true << 0xA1;
        QTest::newRow("ROHC") << 0x07 << 0xFF << 0x00 << true << 0xD0;
        QTest::newRow("TECH-3250") << 0x1D << 0xFF << 0x00 << true << 0x97;
        QTest::newRow("WCDMA") << 0x9B << 0x00 << 0x00 << true << 0x25;
    }

    void crcCheckValues()
    {
        QFETCH(int, poly);
        QFETCH(int, init);
        QFETCH(int, xorOut);
        QFETCH(bool, reflected);
        QFETCH(int, expected);
        // The table holds ints, narrowed to bytes here; the result is widened again so that both
        // sides of the comparison have the same type.
        const Crc8 crc({uint8_t(poly), uint8_t(init), uint8_t(xorOut), reflected});
        QCOMPARE(int(crc.compute(bytesOf(check()))), expected);
    }

    void namedKinds()
    {
        ChecksumSpec spec;
        spec.kind = ChecksumKind::Crc8SaeJ1850;
        spec.crc = {0x07, 0, 0, false};  // ignored by the named kinds
        QVERIFY(crcParameters(spec) == CRC8_SAE_J1850);
        spec.kind = ChecksumKind::Crc8Autosar;
        QVERIFY(crcParameters(spec) == CRC8_AUTOSAR);
        // The parameters set at the top were left in place all along, so this shows that only the
        // kind decides whether they count.
        spec.kind = ChecksumKind::Crc8Custom;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // argument.
        QVERIFY(crcParameters(spec) == (Crc8Parameters{0x07, 0, 0, false}));
    }

    // XOR and sum by hand; the data ID before or after the covered bytes, low byte first.
    void coverage_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("covered");
        QTest::addColumn<int>("idBytes");
        QTest::addColumn<int>("place");
        // Wider than a byte because a sum is not cut to eight bits here: the eight bytes add up to
        // 420 (0x1A4).
        QTest::addColumn<qulonglong>("expected");
        // The enums travel through the table as plain ints, which need no type registration, and
        // are cast back in the test.
        const int xorKind = int(ChecksumKind::Xor);
        const int sumKind = int(ChecksumKind::Sum);
        const int crcKind = int(ChecksumKind::Crc8SaeJ1850);
        // Data 31 32 33 34 35 36 37 38 ("12345678"), data ID 0x3900 ("\0" then "9").
        QTest::newRow("xor of all") << xorKind << 0xFF << 0 << 0 << qulonglong(0x31 ^ 0x32 ^ 0x33 ^ 0x34 ^ 0x35 ^ 0x36 ^ 0x37 ^ 0x38);
        // Bit n of the mask covers byte n, so 0x06 picks 0x32 and 0x33, whose XOR is 0x01.
        QTest::newRow("xor of bytes 1 and 2") << xorKind << 0x06 << 0 << 0 << qulonglong(0x32 ^ 0x33);
        QTest::newRow("sum of all") << sumKind << 0xFF << 0 << 0 << qulonglong(0x31 + 0x32 + 0x33 + 0x34 + 0x35 + 0x36 + 0x37 + 0x38);
        // One ID byte means the low one, 0x00, so the sum stays 0x31. With two bytes, as in the
        // next row, 0x39 is added and gives 0x6A.
        QTest::newRow("sum with a one-byte data ID") << sumKind << 0x01 << 1 << 0 << qulonglong(0x31 + 0x00);
        QTest::newRow("sum with a two-byte data ID") << sumKind << 0x01 << 2 << 0 << qulonglong(0x31 + 0x00 + 0x39);
        // "12345678" then the ID's bytes 00 39 is not "123456789": the low byte comes first.
        QTest::newRow("crc, data ID after") << crcKind << 0xFF << 2 << 1 << qulonglong(Crc8(CRC8_SAE_J1850).compute(bytesOf(QByteArray("12345678\0" "9", 10))));
        // No data byte is covered, so the CRC runs over the single ID byte. The array is built by
        // count because a zero byte would end a C string.
        QTest::newRow("crc, one ID byte before") << crcKind << 0x00 << 1 << 0 << qulonglong(Crc8(CRC8_SAE_J1850).compute(bytesOf(QByteArray(1, '\0'))));
        // With no input the start value 0xFF meets the final XOR 0xFF directly, which leaves 0.
        QTest::newRow("crc of nothing") << crcKind << 0x00 << 0 << 0 << qulonglong(0xFF ^ 0xFF);
    }

    void coverage()
    {
        QFETCH(int, kind);
        QFETCH(int, covered);
        QFETCH(int, idBytes);
        QFETCH(int, place);
        QFETCH(qulonglong, expected);
        ChecksumSpec spec;
        spec.kind = ChecksumKind(kind);
        spec.coveredBytes = uint8_t(covered);
        spec.dataIdBytes = uint8_t(idBytes);
        spec.dataId = 0x3900;
        spec.dataIdPlace = DataIdPlace(place);
        const uint8_t data[8] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38};
        // A Crc8 is passed for every kind because the call takes one; the XOR and sum rows expect
        // values that do not depend on it.
        QCOMPARE(qulonglong(checksumOf(spec, Crc8(crcParameters(spec)), data, 8)), expected);
    }

    // The checksum byte itself is cleared before the computation, and covered or not it
    // ends holding the checksum; every other bit stays.
    void writtenIntoTheFrame()
    {
        // Crc starts at bit 63 in big-endian order and so fills byte 7; Sum is the low nibble of
        // byte 6.
        const DbcMessage msg = messageFrom(" SG_ Value : 0|16@1+ (1,0) [0|0] \"\" X\n"
                                           " SG_ Crc : 63|8@0+ (1,0) [0|0] \"\" X\n"
                                           " SG_ Sum : 48|4@1+ (1,0) [0|0] \"\" X\n");
        const DbcSignal& crcSignal = msg.signalList[1];
        // Every byte except the signal's own: bits 0 to 6 set and bit 7 clear.
        QCOMPARE(bytesBesides(crcSignal, 8), uint8_t(0x7F));
        ChecksumSpec spec;
        spec.kind = ChecksumKind::Crc8Autosar;
        spec.coveredBytes = bytesBesides(crcSignal, 8);
        const Crc8 crc(crcParameters(spec));
        // The 0xAA in the last byte stands for an old checksum that has to be overwritten without
        // affecting the new one.
        uint8_t frame[8] = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0xAA};
        applyChecksum(crcSignal, spec, crc, frame, 8);
        QCOMPARE(int(frame[7]), int(Crc8(CRC8_AUTOSAR).compute(bytesOf("1234567"))));
        QCOMPARE(int(frame[6]), 0x37);

        // Covering its own byte: computed as if that byte were zero.
        spec.coveredBytes = 0xFF;
        // Other leftover content than before, now in a covered byte: if it were not cleared first,
        // the result would differ from the CRC over a trailing zero.
        frame[7] = 0x55;
        applyChecksum(crcSignal, spec, crc, frame, 8);
        // The length 8 is given because the text holds a zero byte on purpose; without it the
        // array would end after seven.
        QCOMPARE(int(frame[7]), int(Crc8(CRC8_AUTOSAR).compute(bytesOf(QByteArray("1234567\0", 8)))));

        // A 4-bit sum keeps its low four bits and leaves the upper nibble of its byte.
        const DbcSignal& sumSignal = msg.signalList[2];
        ChecksumSpec sum;
        sum.kind = ChecksumKind::Sum;
        sum.coveredBytes = 0x03;
        uint8_t data[8] = {0x0F, 0x03, 0, 0, 0, 0, 0xA0, 0};
        applyChecksum(sumSignal, sum, crc, data, 8);
        // The low nibble of 0x12 is 2, and the A above it is kept.
        QCOMPARE(int(data[6]), 0xA2);  // 0x0F + 0x03 = 0x12
    }

    void unsuitableSignals_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("covered");
        // The exact text expected, with the signal's name C in front; empty means the signal suits
        // the checksum.
        QTest::addColumn<QString>("problem");
        QTest::newRow("fine") << "56|8@1+" << int(ChecksumKind::Crc8SaeJ1850) << 0x7F << "";
        QTest::newRow("too short for a crc") << "56|4@1+" << int(ChecksumKind::Crc8Autosar) << 0x7F
                                             << "C: an 8-bit checksum needs at least 8 bits, it has 4";
        QTest::newRow("too short for xor") << "56|7@1+" << int(ChecksumKind::Xor) << 0x7F
                                           << "C: an 8-bit checksum needs at least 8 bits, it has 7";
        QTest::newRow("a short sum is fine") << "56|4@1+" << int(ChecksumKind::Sum) << 0x7F << "";
        // Bit 40 is the start of byte 5, while a frame of five bytes ends with byte 4.
        QTest::newRow("past a short frame") << "40|8@1+" << int(ChecksumKind::Sum) << 0x0F << "C: lies beyond the frame's 5 bytes";
        // Mask 0x21 covers bytes 0 and 5, and byte 5 is the first one past the end.
        QTest::newRow("covers past the frame") << "0|8@1+" << int(ChecksumKind::Xor) << 0x21
                                               << "C: covers bytes past the frame's 5";
    }

    void unsuitableSignals()
    {
        QFETCH(QString, signal);
        QFETCH(int, kind);
        QFETCH(int, covered);
        QFETCH(QString, problem);
        // Signals at bit 56 lie in byte 7 and need the full frame; the other rows are checked
        // against five bytes.
        const int size = signal.startsWith("56") ? 8 : 5;
        // The message is always declared with eight bytes so that it holds the signals beyond the
        // short frame; the shorter length goes only to the check.
        const DbcMessage msg = messageFrom(" SG_ C : " + signal.toStdString() + " (1,0) [0|0] \"\" X\n", 8);
        ChecksumSpec spec;
        spec.kind = ChecksumKind(kind);
        spec.coveredBytes = uint8_t(covered);
        QCOMPARE(QString::fromStdString(checksumSignalProblem(msg.signalList[0], spec, uint8_t(size))), problem);
    }

    // Random parameters, data IDs, coverage and bytes, worked out by crcmod.
    void matchesCrcmod()
    {
        QProcess probe;
        probe.start(QStringLiteral("/usr/bin/python3"), {"-c", "import crcmod"});
        // The exit code counts only after a normal end, so that is tested first. Without crcmod
        // the test is skipped, not failed.
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("python3 with crcmod (python3-crcmod) is not installed");

        std::vector<Case> cases;
        // A fixed seed, so a case number in a failure message means the same case on the next run.
        uint32_t seed = 4711;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return uint8_t(seed >> 16);
        };
        const ChecksumKind kinds[] = {ChecksumKind::Crc8SaeJ1850, ChecksumKind::Crc8Autosar, ChecksumKind::Crc8Custom,
                                      ChecksumKind::Xor, ChecksumKind::Sum};
        // 400 cases over five kinds make 80 of each.
        for (int n = 0; n < 400; ++n) {
            Case c{};
            c.spec.kind = kinds[n % 5];
            // Calls inside braces run from left to right, so the order of the draws is fixed. The
            // parameters are drawn for every kind, even those that ignore them.
            c.spec.crc = {next(), next(), next(), bool(next() & 1)};
            // None, one or two ID bytes, matching the lengths tried by hand in coverage.
            c.spec.dataIdBytes = uint8_t(next() % 3);
            c.spec.dataId = uint16_t(next() << 8 | next());
            c.spec.dataIdPlace = next() & 1 ? DataIdPlace::After : DataIdPlace::Before;
            c.spec.coveredBytes = next();
            for (uint8_t& b : c.data)
                b = next();
            cases.push_back(c);
        }

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("cases.txt");
        {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            for (const Case& c : cases) {
                // The parameters in effect are written, not those drawn, so the script gets the
                // real ones for the named kinds and needs only "crc", "xor" and "sum".
                const Crc8Parameters p = crcParameters(c.spec);
                const char* kind = c.spec.kind == ChecksumKind::Xor ? "xor" : c.spec.kind == ChecksumKind::Sum ? "sum" : "crc";
                // A line reads, for example, "crc 1d ff ff 0 2 3900 after ff " followed by the
                // eight data bytes in hex: kind, polynomial, start value, final XOR, reflected, ID
                // length, ID, its place, coverage.
                out.write(QString::asprintf("%s %02x %02x %02x %d %d %04x %s %02x ", kind, p.poly, p.init, p.xorOut,
                                            int(p.reflected), int(c.spec.dataIdBytes), unsigned(c.spec.dataId),
                                            c.spec.dataIdPlace == DataIdPlace::After ? "after" : "before",
                                            unsigned(c.spec.coveredBytes))
                              .toLatin1());
                out.write(QByteArray(reinterpret_cast<const char*>(c.data), 8).toHex() + "\n");
            }
        }
        QProcess reference;
        reference.start(QStringLiteral("/usr/bin/python3"), {CHECKSUM_SCRIPT, path});
        QVERIFY(reference.waitForFinished(120000));
        QVERIFY2(reference.exitCode() == 0, reference.readAllStandardError().constData());
        // Trimming removes the final newline, so the split gives one piece a case and the count
        // below can be exact.
        const QList<QByteArray> lines = reference.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), qsizetype(cases.size()));
        for (size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            const uint64_t ours = checksumOf(c.spec, Crc8(crcParameters(c.spec)), c.data, 8);
            // Compared as 64-bit numbers because sums pass 255: eight data bytes and two ID bytes
            // can reach 2550.
            QVERIFY2(ours == lines[qsizetype(i)].toULongLong(),
                     qPrintable(QString("case %1: %2, crcmod %3").arg(i).arg(ours).arg(QString(lines[qsizetype(i)]))));
        }
    }
};

QTEST_GUILESS_MAIN(TestChecksum)
#include "test_checksum.moc"
