// What Zentaro writes, Zentaro reads back; damaged copies load what is sound.
#include "formats/blfformat.h"
#include "formats/blfreader.h"
#include "formats/bytes.h"
#include "formats/capturereader.h"
#include "formats/pcapngwriter.h"
#include "monitor/frameexport.h"
#include "rowcollector.h"
#include "samplerows.h"

#include <QBuffer>
#include <QTest>

#include <zlib.h>

// Writes sample rows to an in-memory file, reads it back through readCapture() and compares both
// sides as describeAll() text. For BLF the file can first be unpacked and repacked with other
// container boundaries, which the container tests need. The damage tests take the undamaged read
// of the same file as their baseline and check that cut or altered copies agree with it and report
// a plausible stop. Pcapng is not read back: its blocks are walked by hand. The metatype
// declarations let the enums travel as test data columns.
Q_DECLARE_METATYPE(ExportFormat)
Q_DECLARE_METATYPE(CaptureFormat)

namespace {

// An empty array stands for a failed export.
QByteArray exported(const std::vector<FrameRow>& rows, ExportFormat format)
{
    const FrameSnapshot store = snapshotOf(rows);
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    if (!exportFrames(store, format, buffer))
        return {};
    return buffer.data();
}

// Replaces rows rather than adding to it, and fills it even when the read stops early, so the
// damage tests can look at what came before the stop.
ReadResult readBack(CaptureFormat format, const QByteArray& bytes, std::vector<FrameRow>& rows)
{
    RowCollector out;
    const ReadResult result = readCapture(format, std::string_view(bytes.constData(), bytes.size()), out, 0);
    rows = out.rows;
    return result;
}

// The same file with its containers' contents cut at other places, so objects
// run across two containers, as other writers do.
QByteArray rechunked(const QByteArray& file, size_t piece, uint16_t method = blf::ZLIB)
{
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData());
    // The file header gives its own size at offset 4, and the first container starts right after
    // it.
    const size_t headerSize = bytes::u32(p + 4);
    std::vector<unsigned char> plain;
    for (size_t pos = headerSize; pos + blf::CONTAINER_HEADER <= size_t(file.size());) {
        const size_t size = bytes::u32(p + pos + 8);
        // Goes in as the room available and comes back as the bytes inflated. Each source
        // container is inflated, so one that is not zlib makes the function return an empty array.
        uLongf length = bytes::u32(p + pos + blf::CONTAINER_SIZE_AT);
        const size_t at = plain.size();
        plain.resize(at + length);
        if (uncompress(plain.data() + at, &length, p + pos + blf::CONTAINER_HEADER, uLong(size - blf::CONTAINER_HEADER)) !=
            Z_OK)
            return {};
        // Padding is size % 4 bytes, which is not rounding up to a multiple of four: a container
        // of 103 bytes takes 3 more, and the next starts 106 bytes on.
        pos += size + size % 4;
    }
    QByteArray out = file.left(qsizetype(headerSize));
    for (size_t pos = 0; pos < plain.size(); pos += piece) {
        const size_t length = std::min(piece, plain.size() - pos);
        // The three spare zero bytes are the most padding that can follow a container.
        // compressBound() is at least the plain length, so a stored piece fits as well.
        std::vector<unsigned char> packed(compressBound(uLong(length)) + blf::CONTAINER_HEADER + 3, 0);
        uLongf packedSize = uLongf(packed.size() - blf::CONTAINER_HEADER - 3);
        if (method == blf::NOT_COMPRESSED) {
            packedSize = uLongf(length);
            std::memcpy(packed.data() + blf::CONTAINER_HEADER, plain.data() + pos, length);
        } else if (compress(packed.data() + blf::CONTAINER_HEADER, &packedSize, plain.data() + pos, uLong(length)) !=
                   Z_OK) {
            return {};
        }
        std::memcpy(packed.data(), blf::OBJECT_SIGNATURE, 4);
        bytes::put16(packed.data() + 4, 16);
        bytes::put16(packed.data() + 6, 1);
        // The size field counts header and payload but not the padding, which is added only when
        // the container is appended. The reading loop above depends on the same rule.
        const auto size = uint32_t(blf::CONTAINER_HEADER + packedSize);
        bytes::put32(packed.data() + 8, size);
        bytes::put32(packed.data() + 12, blf::LOG_CONTAINER);
        bytes::put16(packed.data() + blf::CONTAINER_METHOD_AT, method);
        bytes::put32(packed.data() + blf::CONTAINER_SIZE_AT, uint32_t(length));
        out.append(reinterpret_cast<const char*>(packed.data()), qsizetype(size + size % 4));
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test; one whose name ends in _data runs first and supplies
// the rows for its namesake.
class TestFormatRoundTrip final : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void blfAcrossContainers_data();
    void blfAcrossContainers();
    void blfCutContainer_data();
    void blfCutContainer();
    void damaged_data();
    void damaged();
    void pcapngLayout();
};

// Text and the 1.1 trace are absent here; damaged() checks them only against their own undamaged
// read.
void TestFormatRoundTrip::roundTrip_data()
{
    QTest::addColumn<ExportFormat>("written");
    QTest::addColumn<CaptureFormat>("read");
    QTest::addColumn<int>("count");
    QTest::newRow("candump log") << ExportFormat::CandumpLog << CaptureFormat::CandumpLog << 0;
    QTest::newRow("asc") << ExportFormat::VectorAsc << CaptureFormat::VectorAsc << 0;
    QTest::newRow("blf") << ExportFormat::Blf << CaptureFormat::Blf << 0;
    // Several containers and several read batches.
    QTest::newRow("blf, many") << ExportFormat::Blf << CaptureFormat::Blf << 40'000;
    QTest::newRow("candump log, many") << ExportFormat::CandumpLog << CaptureFormat::CandumpLog << 40'000;
    QTest::newRow("pcan trace 2.1") << ExportFormat::PcanTrc << CaptureFormat::PcanTrc << 0;
    QTest::newRow("pcan trace 2.1, many") << ExportFormat::PcanTrc << CaptureFormat::PcanTrc << 40'000;
}

void TestFormatRoundTrip::roundTrip()
{
    QFETCH(ExportFormat, written);
    QFETCH(CaptureFormat, read);
    QFETCH(int, count);
    const std::vector<FrameRow> rows = sampleRows(size_t(count));
    const QByteArray file = exported(rows, written);
    QVERIFY(!file.isEmpty());
    // Detection sees 512 bytes at most; the minimum keeps the view inside a shorter file.
    const auto detected = detectCaptureFormat(std::string_view(file.constData(), size_t(std::min<qsizetype>(file.size(), 512))), "");
    QVERIFY(detected);
    QCOMPARE(*detected, read);
    std::vector<FrameRow> back;
    const ReadResult result = readBack(read, file, back);
    QVERIFY2(result.end == ReadResult::End::Complete, stopText(result).c_str());
    QCOMPARE(result.skipped, uint64_t(0));
    QCOMPARE(describeAll(back), describeAll(asWritten(rows)));
}

void TestFormatRoundTrip::blfAcrossContainers_data()
{
    QTest::addColumn<int>("piece");
    QTest::newRow("odd pieces") << 1001;
    QTest::newRow("smaller than an object") << 7;
    // Here 1 is a marker, not a length: the test turns it into 1 << 24, so plain data up to 16 MiB
    // lands in a single container.
    QTest::newRow("one big container") << 1;
}

void TestFormatRoundTrip::blfAcrossContainers()
{
    QFETCH(int, piece);
    const std::vector<FrameRow> rows = sampleRows(3000);
    const QByteArray file = rechunked(exported(rows, ExportFormat::Blf), piece == 1 ? size_t(1) << 24 : size_t(piece));
    QVERIFY(!file.isEmpty());
    std::vector<FrameRow> back;
    const ReadResult result = readBack(CaptureFormat::Blf, file, back);
    QCOMPARE(result.end, ReadResult::End::Complete);
    QCOMPARE(describeAll(back), describeAll(asWritten(rows)));
}

void TestFormatRoundTrip::blfCutContainer_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("not compressed") << int(blf::NOT_COMPRESSED);
    QTest::newRow("zlib") << int(blf::ZLIB);
}

void TestFormatRoundTrip::blfCutContainer()
{
    // The file ends inside its last container: every whole object before the cut
    // is read, and the stop is at that container.
    QFETCH(int, method);
    const std::vector<FrameRow> rows = sampleRows(5000);
    constexpr size_t PIECE = 100'000;  // not a whole number of objects
    const QByteArray file = rechunked(exported(rows, ExportFormat::Blf), PIECE, uint16_t(method));
    QVERIFY(!file.isEmpty());
    std::vector<FrameRow> whole;
    // The uncut file must read completely first, or the later stops would prove nothing about the
    // cut.
    QCOMPARE(readBack(CaptureFormat::Blf, file, whole).end, ReadResult::End::Complete);
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData());
    size_t last = bytes::u32(p + 4);
    size_t before = 0;  // plain bytes in the containers before the last
    // Leaves last at the start of the final container. A container's plain size is added only when
    // another follows: pieces of 100000, 100000 and 40000 bytes give a before of 200000.
    for (size_t next = last; next < size_t(file.size());) {
        last = next;
        const size_t size = bytes::u32(p + next + 8);
        next += size + size % 4;
        if (next < size_t(file.size()))
            before += bytes::u32(p + last + blf::CONTAINER_SIZE_AT);
    }
    const size_t lastPacked = bytes::u32(p + last + 8) - blf::CONTAINER_HEADER;
    // With 900 packed bytes the cuts keep 1, 300, 455 and 899 of them, so the last container is
    // always short.
    for (const size_t cut : {size_t(1), lastPacked / 3, lastPacked / 2 + 5, lastPacked - 1}) {
        std::vector<FrameRow> back;
        const ReadResult result =
            readBack(CaptureFormat::Blf, file.left(qsizetype(last + blf::CONTAINER_HEADER + cut)), back);
        QCOMPARE(result.end, ReadResult::End::Damaged);
        // The reported offset is where the container begins, not where the bytes run out.
        QCOMPARE(result.offset, uint64_t(last));
        // Stored bytes are all there up to the cut; inflating a cut stream gives at
        // most as much, and never less than the containers before.
        const size_t wholeObjects = (before + (method == blf::NOT_COMPRESSED ? cut : lastPacked)) / blf::CAN_MESSAGE_SIZE;
        // The division drops an object split by the cut, so the count is exact for stored data.
        // For zlib only bounds are checked, as the output of a cut stream is not known beforehand.
        if (method == blf::NOT_COMPRESSED)
            QCOMPARE(back.size(), wholeObjects);
        QVERIFY(back.size() >= before / blf::CAN_MESSAGE_SIZE);
        QVERIFY(back.size() <= whole.size());
        // One extra object could be just the one begun in the container before. More than that
        // shows that the part inflated from the cut container is used.
        if (method == blf::ZLIB && cut > lastPacked / 3)
            QVERIFY(back.size() > before / blf::CAN_MESSAGE_SIZE + 1);
        QCOMPARE(describeAll(back), describeAll(whole).mid(0, qsizetype(back.size())));
    }
}

void TestFormatRoundTrip::damaged_data()
{
    QTest::addColumn<ExportFormat>("written");
    QTest::addColumn<CaptureFormat>("read");
    QTest::newRow("candump log") << ExportFormat::CandumpLog << CaptureFormat::CandumpLog;
    QTest::newRow("asc") << ExportFormat::VectorAsc << CaptureFormat::VectorAsc;
    QTest::newRow("blf") << ExportFormat::Blf << CaptureFormat::Blf;
    QTest::newRow("text") << ExportFormat::Text << CaptureFormat::ZentaroText;
    // Both trace versions are read through the same capture format.
    QTest::newRow("pcan trace 2.1") << ExportFormat::PcanTrc << CaptureFormat::PcanTrc;
    QTest::newRow("pcan trace 1.1") << ExportFormat::PcanTrc11 << CaptureFormat::PcanTrc;
}

void TestFormatRoundTrip::damaged()
{
    // Cut off anywhere, or with a byte spoilt: what was read before the damage is
    // the file's start, and a stop says where it happened.
    QFETCH(ExportFormat, written);
    QFETCH(CaptureFormat, read);
    const std::vector<FrameRow> rows = sampleRows(read == CaptureFormat::Blf ? 6000 : 300);
    const QByteArray file = exported(rows, written);
    std::vector<FrameRow> whole;
    QCOMPARE(readBack(read, file, whole).end, ReadResult::End::Complete);
    // Expected rows come from the intact file, not from the source rows, so whatever a format
    // cannot hold does not count as damage.
    const QStringList expected = describeAll(whole);

    // Bounds the number of reads: a file of 70000 bytes is tried at every 100th offset. Below 700
    // bytes the division gives 0, and without the maximum the loop would never advance.
    const qsizetype step = std::max<qsizetype>(1, file.size() / 700);
    for (qsizetype at = 0; at < file.size(); at += step) {
        for (int spoil = 0; spoil < 2; ++spoil) {
            QByteArray copy = spoil ? file : file.left(at);
            // At an odd offset all eight bits flip, at an even one only 0x20, which turns 'A' into
            // 'a'. Neither mask is zero, so the byte really changes.
            if (spoil)
                copy[at] = char(copy[at] ^ (at % 2 ? 0xFF : 0x20));
            std::vector<FrameRow> back;
            const ReadResult result = readBack(read, copy, back);
            QVERIFY(result.end != ReadResult::End::Cancelled);
            QCOMPARE(result.rows, uint64_t(back.size()));
            QVERIFY(back.size() <= whole.size());
            if (result.end == ReadResult::End::Damaged) {
                // Everything before at is intact, so a stop reported later would have passed over
                // the damage.
                QVERIFY(result.offset <= uint64_t(at));
                QVERIFY(!stopText(result).empty());
            }
            // A line cut in its data still reads as a shorter frame: all rows but
            // the last are the file's start.
            const QStringList got = describeAll(back);
            // After a cut, 10 rows read means 9 compared. A spoilt byte may alter a row without
            // stopping the read, so for those copies no rows are compared and only the checks
            // above count.
            const qsizetype sound = spoil ? 0 : std::max<qsizetype>(0, got.size() - 1);
            QCOMPARE(got.mid(0, sound), expected.mid(0, sound));
        }
    }
}

void TestFormatRoundTrip::pcapngLayout()
{
    // Header, interface and one frame block per row, each block closed by its length.
    const std::vector<FrameRow> rows = sampleRows();
    const QByteArray file = exported(rows, ExportFormat::Pcapng);
    const auto* p = reinterpret_cast<const unsigned char*>(file.constData());
    std::vector<uint32_t> types;
    qsizetype pos = 0;
    // Twelve bytes is the smallest block: type, length and the repeated length.
    while (pos + 12 <= file.size()) {
        const uint32_t length = bytes::u32(p + pos + 4);
        // Must come before the closing length is read, as it keeps that read inside the file; the
        // minimum of 12 also makes the loop advance.
        QVERIFY(length % 4 == 0 && length >= 12 && pos + length <= file.size());
        QCOMPARE(bytes::u32(p + pos + length - 4), length);
        types.push_back(bytes::u32(p + pos));
        pos += length;
    }
    // Fails if bytes too few for a block are left at the end.
    QCOMPARE(pos, file.size());
    QCOMPARE(types.size(), rows.size() + 2);
    QCOMPARE(types[0], 0x0A0D0D0Au);
    QCOMPARE(types[1], 1u);
    // Skips the 28-byte header block, then the interface block's type and length. Options added to
    // the header block would move this offset.
    QCOMPARE(bytes::u16(p + 28 + 8), LINKTYPE_CAN_SOCKETCAN);
    // The second frame: a standard identifier, big-endian, and its one byte.
    const unsigned char* frame = p + 28 + 40 + PCAPNG_PACKET_BYTES + 28;
    // Identifier 0x7FF in four bytes, length 1, three zero bytes, then the data byte 0xAA. The
    // explicit 9 is needed because the literal begins with a zero byte, where a plain string would
    // end.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(frame), 9), QByteArray("\x00\x00\x07\xFF\x01\x00\x00\x00\xAA", 9));
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestFormatRoundTrip)
#include "test_formatroundtrip.moc"
