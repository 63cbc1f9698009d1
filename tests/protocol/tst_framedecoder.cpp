/*
 * Checks how one received line becomes a CAN frame, and how a line's kind is told from its start.
 * The well-formed and malformed tables share one set of columns and one check function, because
 * damaged lines are still decoded: fields keep their fixed places, and whatever is missing or not
 * hex contributes nothing. Only a wrong first character or an identifier too wide for its kind
 * yields no frame. The classification table covers the other kinds of line as well.
 */
#include "protocolsuites.h"

#include "protocol/framedecoder.h"
#include "protocol/linekind.h"

#include <QTest>

#include <cstring>
#include <memory>

// Lets LineKind be a column type for addColumn and QFETCH. The macro has to stand at global scope,
// ahead of its first use in a test.
Q_DECLARE_METATYPE(LineKind)

namespace {

// Carries the length along, so NUL bytes survive. The view owns nothing: the byte array has to
// outlive it.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Names and types have to match the QFETCH lines in check(), which reads the rows of both tables
// that call this.
void addColumns()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<quint32>("id");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("dlc");
    QTest::addColumn<QByteArray>("data");  // all eight bytes
    QTest::addColumn<quint32>("timestamp");
    QTest::addColumn<bool>("hasTimestamp");
}

// Pads with zeros, so a row lists just the bytes the line really carries; at most eight values
// fit.
QByteArray bytes8(std::initializer_list<char> data)
{
    QByteArray bytes(8, '\0');
    qsizetype i = 0;
    for (const char b : data)
        bytes[i++] = b;
    return bytes;
}

} // namespace

class TestFrameDecoder final : public QObject {
    Q_OBJECT

private slots:
    void wellFormed_data();
    void wellFormed();
    void malformed_data();
    void malformed();
    void notAFrame_data();
    void notAFrame();
    void identifierTooLarge_data();
    void identifierTooLarge();
    void classify_data();
    void classify();

private:
    void check();
};

void TestFrameDecoder::wellFormed_data()
{
    addColumns();
    // Read as t, three id digits 123, the length 2, then the bytes AA and BB.
    QTest::newRow("standard data") << QByteArray("t1232AABB") << 0x123u << 0 << 2
                                   << bytes8({char(0xAA), char(0xBB)}) << 0u << false;
    QTest::newRow("standard data with stamp") << QByteArray("t1232AABB1A2F") << 0x123u << 0 << 2
                                              << bytes8({char(0xAA), char(0xBB)}) << 0x1A2Fu << true;
    QTest::newRow("standard remote with stamp") << QByteArray("r12380001") << 0x123u << int(FRAME_REMOTE) << 8
                                                << bytes8({}) << 1u << true;
    QTest::newRow("extended data, eight bytes")
        << QByteArray("T1FFFFFFF80102030405060708") << 0x1FFFFFFFu << int(FRAME_EXTENDED) << 8
        << bytes8({1, 2, 3, 4, 5, 6, 7, 8}) << 0u << false;
    // A remote frame has a length but no data, so the four digits right after the 3 are already
    // the stamp.
    QTest::newRow("extended remote with stamp")
        << QByteArray("R0000080030010") << 0x800u << int(FRAME_EXTENDED | FRAME_REMOTE) << 3 << bytes8({}) << 0x10u
        << true;
    QTest::newRow("lowercase hex") << QByteArray("t7ff1abffff") << 0x7FFu << 0 << 1 << bytes8({char(0xAB)})
                                   << 0xFFFFu << true;
    QTest::newRow("no data") << QByteArray("t0000") << 0u << 0 << 0 << bytes8({}) << 0u << false;
    // The length is capped at 8, both in the result and in the count of data bytes to read.
    QTest::newRow("dlc 9 carries eight bytes")
        << QByteArray("t12390102030405060708") << 0x123u << 0 << 8 << bytes8({1, 2, 3, 4, 5, 6, 7, 8}) << 0u << false;
    // The stamp is looked for after eight bytes, not after the fifteen that F would suggest.
    QTest::newRow("dlc F carries eight bytes, stamp after them")
        << QByteArray("t123F01020304050607081234") << 0x123u << 0 << 8 << bytes8({1, 2, 3, 4, 5, 6, 7, 8}) << 0x1234u
        << true;
    QTest::newRow("remote dlc 9 is 8") << QByteArray("r12390001") << 0x123u << int(FRAME_REMOTE) << 8 << bytes8({})
                                       << 1u << true;
}

void TestFrameDecoder::wellFormed()
{
    check();
}

void TestFrameDecoder::malformed_data()
{
    addColumns();
    QTest::newRow("type only") << QByteArray("t") << 0u << 0 << 0 << bytes8({}) << 0u << false;
    // The digits present are taken as they are: 0x12, not shifted up to 0x120.
    QTest::newRow("id cut short") << QByteArray("t12") << 0x12u << 0 << 0 << bytes8({}) << 0u << false;
    QTest::newRow("extended id cut short") << QByteArray("T1FF") << 0x1FFu << int(FRAME_EXTENDED) << 0 << bytes8({})
                                           << 0u << false;
    // The announced length stays 2, and the byte that never came reads as 0.
    QTest::newRow("data cut short") << QByteArray("t1232AA") << 0x123u << 0 << 2 << bytes8({char(0xAA)}) << 0u << false;
    // A lone digit counts as the low half of its byte: 0x0B, not 0xB0.
    QTest::newRow("data cut inside a byte") << QByteArray("t1232AAB") << 0x123u << 0 << 2
                                            << bytes8({char(0xAA), 0x0B}) << 0u << false;
    // The id stops at the G with 0x1 but still takes up three characters, so the length and data
    // are found in their places.
    QTest::newRow("non-hex in the id") << QByteArray("t1G32AABB") << 0x1u << 0 << 2
                                       << bytes8({char(0xAA), char(0xBB)}) << 0u << false;
    // With a length of 0 there is no data, so AABB lands in the stamp's place.
    QTest::newRow("non-hex dlc reads 0") << QByteArray("t123XAABB") << 0x123u << 0 << 0 << bytes8({}) << 0xAABBu
                                         << true;
    QTest::newRow("non-hex inside a data byte") << QByteArray("t1232A-BB") << 0x123u << 0 << 2
                                                << bytes8({0x0A, char(0xBB)}) << 0u << false;
    // Characters behind the data are enough to report a stamp, even when they hold no hex digit.
    QTest::newRow("non-hex stamp") << QByteArray("t1231AAzz") << 0x123u << 0 << 1 << bytes8({char(0xAA)}) << 0u
                                   << true;
    QTest::newRow("stamp cut short") << QByteArray("t1231AA1A") << 0x123u << 0 << 1 << bytes8({char(0xAA)}) << 0x1Au
                                     << true;
    // Only the first four digits behind the data are used: 1234, without 56.
    QTest::newRow("stamp longer than four") << QByteArray("t1230123456") << 0x123u << 0 << 0 << bytes8({})
                                            << 0x1234u << true;
    // The explicit length keeps the NUL in the line; without it this would be the row t123.
    QTest::newRow("NUL as dlc") << QByteArray("t123\0", 5) << 0x123u << 0 << 0 << bytes8({}) << 0u << false;
    QTest::newRow("line feed after the data") << QByteArray("t1231AA\n") << 0x123u << 0 << 1 << bytes8({char(0xAA)})
                                              << 0u << true;
    // The id field is -0x and the data field +1. Each begins with a non-hex character and reads 0,
    // while the 1 between them is the length.
    QTest::newRow("sign and prefix are not hex") << QByteArray("t-0x1+1") << 0u << 0 << 1 << bytes8({}) << 0u << false;
}

void TestFrameDecoder::malformed()
{
    check();
}

void TestFrameDecoder::check()
{
    QFETCH(QByteArray, line);
    QFETCH(quint32, id);
    QFETCH(int, flags);
    QFETCH(int, dlc);
    QFETCH(QByteArray, data);
    QFETCH(quint32, timestamp);
    QFETCH(bool, hasTimestamp);

    // A copy of exactly the line's bytes lets the sanitizers catch a read past it.
    const auto copy = std::make_unique<char[]>(size_t(line.size()));
    std::memcpy(copy.get(), line.constData(), size_t(line.size()));
    const auto decoded = decodeFrameLine(std::string_view(copy.get(), size_t(line.size())));
    // Returns from check() on failure, before the empty result could be dereferenced below.
    QVERIFY(decoded);
    QCOMPARE(decoded->frame.id, id);
    QCOMPARE(int(decoded->frame.flags), flags);
    QCOMPARE(int(decoded->frame.dlc), dlc);
    // Compares all eight bytes, also those past the length, so stale or stray data there would
    // show.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(decoded->frame.data), 8), data);
    QCOMPARE(decoded->frame.timestamp, timestamp);
    QCOMPARE(decoded->hasTimestamp, hasTimestamp);
}

// The type letter has to be the very first character; a blank or line feed ahead of it is not
// skipped.
void TestFrameDecoder::notAFrame_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("status reply") << QByteArray("F00");
    QTest::newRow("bell") << QByteArray("\a");
    QTest::newRow("unknown type") << QByteArray("x1232AABB");
    QTest::newRow("leading blank") << QByteArray(" t1232AABB");
    QTest::newRow("leading line feed") << QByteArray("\nt1232AABB");
}

void TestFrameDecoder::notAFrame()
{
    QFETCH(QByteArray, line);
    QVERIFY(!decodeFrameLine(view(line)));
}

// A controller never sends an identifier wider than its kind: such a line is corrupt.
void TestFrameDecoder::identifierTooLarge_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::newRow("largest standard") << QByteArray("t7FF0") << true;
    // 0x800 is one above the largest 11-bit identifier, 0x7FF.
    QTest::newRow("standard 0x800") << QByteArray("t8000") << false;
    QTest::newRow("standard FFF") << QByteArray("tFFF0") << false;
    QTest::newRow("standard remote FFF") << QByteArray("rFFF0") << false;
    // Two digits give 0xFF, which is in range: the limit applies to the value read, not to the
    // digits that were expected.
    QTest::newRow("standard id cut short stays small") << QByteArray("tFF") << true;
    QTest::newRow("largest extended") << QByteArray("T1FFFFFFF0") << true;
    // One above the largest 29-bit identifier, 0x1FFFFFFF.
    QTest::newRow("extended 0x20000000") << QByteArray("R200000000") << false;
    QTest::newRow("extended FFFFFFFF") << QByteArray("TFFFFFFFF0") << false;
    QTest::newRow("extended FFFFFFFF with data") << QByteArray("TFFFFFFFF1AA") << false;
    QTest::newRow("extended remote FFFFFFFF") << QByteArray("RFFFFFFFF0") << false;
}

void TestFrameDecoder::identifierTooLarge()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    const auto decoded = decodeFrameLine(view(line));
    QCOMPARE(decoded.has_value(), valid);
    // Runs for the valid rows only; the limit depends on whether the frame is extended.
    if (decoded)
        QVERIFY(decoded->frame.id <= (decoded->frame.extended() ? ID_MASK : MAX_STANDARD_ID));
}

void TestFrameDecoder::classify_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<LineKind>("kind");

    QTest::newRow("empty") << QByteArray("") << LineKind::Empty;
    QTest::newRow("bell") << QByteArray("\a") << LineKind::Refused;
    // The type letter alone is enough: a bare t is a Frame here, just as the decoder accepts it.
    for (const char* frame : {"t1230", "r1230", "T000001230", "R000001230", "t"})
        QTest::newRow(frame) << QByteArray(frame) << LineKind::Frame;
    for (const char* reply : {"F00", "V1023", "N1234", "E00", "A0B", "G1A", "F"})
        QTest::newRow(reply) << QByteArray(reply) << LineKind::Reply;
    // Case and position matter, so f00 and a t behind a blank are Other. W is Other too, being no
    // reply letter.
    for (const char* other : {"x", "f00", " t1230", "W0102", "Z"})
        QTest::newRow(other) << QByteArray(other) << LineKind::Other;
    QTest::newRow("line feed first") << QByteArray("\nF00") << LineKind::Other;
    // The length 1 makes this a line holding a NUL; without it the row would be an empty line.
    QTest::newRow("NUL") << QByteArray("\0", 1) << LineKind::Other;
}

void TestFrameDecoder::classify()
{
    QFETCH(QByteArray, line);
    QFETCH(LineKind, kind);
    QCOMPARE(classifyLine(view(line)), kind);
}

int runFrameDecoderTests(int argc, char** argv)
{
    TestFrameDecoder tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_framedecoder.moc"
