// Chosen fields written as a draft DBC file: read back by our reader with every
// property kept, and, end to end from generated traffic through the finder, decoded
// by canmatrix to the values the traffic was made from.
#include "analysis/draftdatabase.h"
#include "analysis/signalfinder.h"
#include "dbc/dbcreader.h"
#include "dbc/dbcwriter.h"
#include "dbc/signaldecode.h"
#include "tests/analysis/traffic.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <map>

// Checks the path from chosen fields to a DBC file: draftDatabase builds the database, writeDbc
// turns it into text, and readDbc or canmatrix reads it back. The first tests build their fields
// by hand and compare the properties, scales and names that come out. The last one generates
// traffic, lets findByReference find the field, writes the best candidate to a temporary file and
// has a Python process decode the same frames. It compares those values with the formula behind
// the traffic, so an error shared by our writer and reader would still show.
Q_DECLARE_METATYPE(std::vector<DraftSignal>)

namespace {

// Fills in what a draft takes from a candidate. The defaults are the plain raw scale, factor 1 and
// offset 0, in an 8-byte frame; members not set here keep their own defaults.
FieldCandidate field(uint32_t id, bool extended, uint16_t startBit, uint8_t length, ByteOrder order, bool isSigned,
                     double factor = 1, double offset = 0, uint8_t dlc = 8)
{
    FieldCandidate f;
    f.id = id;
    f.extended = extended;
    f.dlc = dlc;
    f.startBit = startBit;
    f.length = length;
    f.order = order;
    f.isSigned = isSigned;
    f.factor = factor;
    f.offset = offset;
    return f;
}

bool canmatrixInstalled()
{
    QProcess probe;
    // Importing the module is the test itself: a missing interpreter makes waitForFinished fail, a
    // missing module gives a non-zero exit code. The exit code means something only after a normal
    // exit, hence the order of the conditions.
    probe.start(QStringLiteral("/usr/bin/python3"), {"-c", "import canmatrix.formats"});
    return probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace

// The two naming steps are tested apart: readsBack uses names that are already valid, so it can
// look signals up by the name it asked for, while namesAreDbcNames covers names that must change.
class TestDraftDatabase final : public QObject {
    Q_OBJECT

private slots:
    void readsBack_data();
    void readsBack();
    void tidiesScale_data();
    void tidiesScale();
    void namesAreDbcNames_data();
    void namesAreDbcNames();
    void canmatrixDecodesTheFoundSignal();
};

void TestDraftDatabase::readsBack_data()
{
    QTest::addColumn<std::vector<DraftSignal>>("drafts");
    QTest::newRow("Intel unsigned, raw") << std::vector<DraftSignal>{
        {"Button", "", field(0x123, false, 12, 1, ByteOrder::Intel, false), false}};
    // In DBC numbering a Motorola field starts at its most significant bit: 23 is the top bit of
    // byte 2, and the 12 bits run through that byte into the upper half of byte 3.
    QTest::newRow("Motorola signed, scaled, extended") << std::vector<DraftSignal>{
        {"Angle", "deg", field(0x18FF0010, true, 23, 12, ByteOrder::Motorola, true, 0.1, -5), true}};
    // Speed and Lamp share 0x200 but saw frames of 6 and 8 bytes, so the message may have 6 at
    // most. Lamp's bits 40 and 41 lie in byte 5, the last that still fits. Gear stands between
    // them, so fields of one message need not be neighbours in the list.
    QTest::newRow("two in one message, two messages, short frame") << std::vector<DraftSignal>{
        {"Speed", "km/h", field(0x200, false, 0, 16, ByteOrder::Intel, false, 0.01, 0, 6), true},
        {"Gear", "", field(0x100, false, 7, 3, ByteOrder::Motorola, false, 1, 0, 2), false},
        {"Lamp", "", field(0x200, false, 40, 2, ByteOrder::Intel, false, 1, 0, 8), false}};
    // Factor 0 stands for no fitted scale, so the signal must come out raw, with factor 1 and
    // offset 0, although scaling was asked for.
    QTest::newRow("scale asked but nothing fitted") << std::vector<DraftSignal>{
        {"Level", "", field(0x10, false, 8, 8, ByteOrder::Intel, false, 0, 0), true}};
}

void TestDraftDatabase::readsBack()
{
    QFETCH(std::vector<DraftSignal>, drafts);
    const DbcDatabase draft = draftDatabase(drafts);
    const std::string text = writeDbc(draft);
    const DbcReadResult read = readDbc(text);
    // The database is dereferenced below, so a failed read has to end the test here.
    QVERIFY2(read.database, (read.error.message + " in\n" + text).c_str());
    QVERIFY2(read.warnings.empty(), text.c_str());
    const DbcDatabase& db = *read.database;
    // The lookups below find what is missing; this count finds a message too many, such as 0x200
    // written twice.
    QCOMPARE(db.messages.size(), draft.messages.size());
    for (const DraftSignal& d : drafts) {
        // A standard and an extended identifier may have the same number, so both parts are needed
        // to find the message.
        const auto m = std::find_if(db.messages.begin(), db.messages.end(), [&d](const DbcMessage& msg) {
            return msg.id == d.field.id && msg.extended == d.field.extended;
        });
        QVERIFY(m != db.messages.end());
        const auto s = std::find_if(m->signalList.begin(), m->signalList.end(),
                                    [&d](const DbcSignal& sig) { return sig.name == d.name; });
        QVERIFY2(s != m->signalList.end(), text.c_str());
        QCOMPARE(s->startBit, d.field.startBit);
        QCOMPARE(s->length, d.field.length);
        QCOMPARE(s->order, d.field.order);
        QCOMPARE(s->isSigned, d.field.isSigned);
        const bool scaled = d.scaled && d.field.factor != 0;
        // The file holds the tidied scale, not the fitted one. This is also called for the row
        // with factor 0, where the result goes unused.
        const Scale scale = tidyScale(d.field.factor, d.field.offset);
        QCOMPARE(s->factor, scaled ? scale.factor : 1.0);
        QCOMPARE(s->offset, scaled ? scale.offset : 0.0);
        QCOMPARE(s->unit, d.unit);
        QVERIFY(s->maximum > s->minimum);
        QVERIFY(s->bytesNeeded <= m->size);
    }
    // The message is as long as the shortest frame any of its fields saw.
    for (const DbcMessage& m : db.messages)
        for (const DraftSignal& d : drafts)
            if (d.field.id == m.id && d.field.extended == m.extended)
                QVERIFY(m.size <= d.field.dlc);
}

void TestDraftDatabase::tidiesScale_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("tidyFactor");
    QTest::addColumn<double>("tidyOffset");
    // The factor is off by 0.0013 % and the offset by 0.0008, less than a hundredth of a step of
    // 0.1.
    QTest::newRow("near 0.1 and -90") << 0.0999987 << -90.0008 << 0.1 << -90.0;
    // Rounding to few digits alone would give 0.06 and spoil a factor that is exact in binary.
    QTest::newRow("a sixteenth stays") << 0.0625 << 0.0 << 0.0625 << 0.0;
    // 0.04 is a fiftieth of a step of 2. QCOMPARE compares doubles relatively, so an expected 0.0
    // is met only by exactly zero.
    QTest::newRow("offset within a step of zero") << 2.0 << 0.04 << 2.0 << 0.0;
    // The offset moves by 0.01, a twenty-fifth of the step; the sign of the factor must survive.
    QTest::newRow("negative factor") << -0.2500001 << 12.49 << -0.25 << 12.5;
    QTest::newRow("exact already") << 0.005 << -327.68 << 0.005 << -327.68;
}

void TestDraftDatabase::tidiesScale()
{
    QFETCH(double, factor);
    QFETCH(double, offset);
    QFETCH(double, tidyFactor);
    QFETCH(double, tidyOffset);
    const Scale scale = tidyScale(factor, offset);
    QCOMPARE(scale.factor, tidyFactor);
    QCOMPARE(scale.offset, tidyOffset);
}

void TestDraftDatabase::namesAreDbcNames_data()
{
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QStringList>("written");
    // Replacement works on UTF-8 bytes: the degree sign has two, so with the space and the bracket
    // before it four underscores stand between "Temp" and "C".
    QTest::newRow("spaces and signs") << QStringList{"Wheel angle", "Temp (°C)"} << QStringList{"Wheel_angle", "Temp____C_"};
    QTest::newRow("leading digit, empty") << QStringList{"2nd gear", ""} << QStringList{"_2nd_gear", "Signal"};
    // The first of several equal names stays as it is, and numbering begins with _2.
    QTest::newRow("repeats") << QStringList{"A", "A", "A"} << QStringList{"A", "A_2", "A_3"};
}

void TestDraftDatabase::namesAreDbcNames()
{
    QFETCH(QStringList, wanted);
    QFETCH(QStringList, written);
    std::vector<DraftSignal> drafts;
    // All fields go into one message, where names must differ, and each gets a byte of its own so
    // that none overlap. With 8 bytes in the frame a row can hold up to eight names.
    for (int i = 0; i < wanted.size(); ++i)
        drafts.push_back({wanted[i].toStdString(), "", field(0x7FF, false, uint16_t(8 * i), 4, ByteOrder::Intel, false)});
    const DbcReadResult read = readDbc(writeDbc(draftDatabase(drafts)));
    QVERIFY(read.database);
    QStringList names;
    for (const DbcSignal& s : read.database->messages.at(0).signalList)
        names << QString::fromStdString(s.name);
    // The lists are compared in order, so the signals must also come back in the order they were
    // given.
    QCOMPARE(names, written);
}

void TestDraftDatabase::canmatrixDecodesTheFoundSignal()
{
    if (!canmatrixInstalled())
        QSKIP("python3 with canmatrix (python3-canmatrix) is not installed");
    // A wheel's angle in 0.1° from -90° as a signed Motorola field; a script says what it did.
    const DbcSignal hidden = traffic::hiddenField(12, ByteOrder::Motorola, true);
    const auto raw = [&hidden](size_t i) { return traffic::sineRaw(hidden, i); };
    const std::vector<FrameRow> rows = traffic::generate(hidden, 600, raw);
    std::vector<ReferencePoint> script;
    // Two of three frames fall between script points and get interpolated values, so the fit need
    // not be exact.
    for (size_t i = 0; i < 600; i += 3)  // the script's log is coarser than the bus
        script.push_back({traffic::START_MICROS + i * traffic::PERIOD_MICROS, raw(i) * 0.1 - 90});

    const std::vector<FieldCandidate> ranked = findByReference(rows, script);
    QVERIFY(!ranked.empty());
    const std::vector<DraftSignal> chosen{{"Wheel angle", "deg", ranked.front(), true}};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dbcPath = dir.filePath("draft.dbc");
    const QString framesPath = dir.filePath("frames.txt");
    {
        // The files live in a block of their own: their destructors flush and close them before
        // the Python process opens them.
        QFile dbc(dbcPath);
        QVERIFY(dbc.open(QIODevice::WriteOnly));
        dbc.write(QByteArray::fromStdString(writeDbc(draftDatabase(chosen))));
        QFile frames(framesPath);
        QVERIFY(frames.open(QIODevice::WriteOnly));
        // Every row is written, other identifiers included, so a line's index in this file equals
        // the row's index in rows. The comparison below relies on that.
        for (const FrameRow& row : rows) {
            const QByteArray data(reinterpret_cast<const char*>(row.data), row.dlc);
            frames.write(QString("%1 0 %2\n").arg(row.id, 0, 16).arg(QString(data.toHex())).toLatin1());
        }
    }
    QProcess reference;
    reference.start(QStringLiteral("/usr/bin/python3"), {DECODE_SCRIPT, dbcPath, framesPath});
    QVERIFY(reference.waitForFinished(120000));
    QVERIFY2(reference.exitCode() == 0, reference.readAllStandardError().constData());

    // Frame index to the angle canmatrix read; only the field's identifier has a message.
    std::map<int, double> decoded;
    // The process has finished, so its whole output is there. Column 0 is the frame index, column
    // 1 the signal and column 3 the value; lines without five columns, such as the empty piece
    // after the last newline, are skipped.
    for (const QByteArray& line : reference.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 5) {
            QCOMPARE(fields[1], QByteArray("Wheel_angle"));
            decoded[fields[0].toInt()] = fields[3].toDouble();
        }
    }
    // Counts the frames of the hidden field only, while i below counts all rows: raw() wants the
    // former, the decoded map the latter.
    size_t index = 0;
    size_t compared = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id != traffic::FIELD_ID)
            continue;
        const auto it = decoded.find(int(i));
        QVERIFY2(it != decoded.end(), qPrintable(QString("frame %1 not decoded").arg(i)));
        // So tight a limit needs the tidied scale: at a raw value of 1000, a factor off by 1e-8
        // would already miss by 1e-5.
        QVERIFY2(std::fabs(it->second - (raw(index) * 0.1 - 90)) < 1e-6,
                 qPrintable(QString("frame %1: %2 for %3").arg(i).arg(it->second).arg(raw(index) * 0.1 - 90)));
        ++index;
        ++compared;
    }
    QCOMPARE(compared, size_t{600});
    // As many decoded frames as compared ones, so canmatrix decoded no frame of another
    // identifier.
    QCOMPARE(decoded.size(), size_t{600});
}

QTEST_APPLESS_MAIN(TestDraftDatabase)
#include "test_draftdatabase.moc"
