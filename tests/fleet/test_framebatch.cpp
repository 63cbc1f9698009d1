// The batch payloads: the documented bytes of the binary form, both forms round trip,
// and malformed or hostile payloads refused for the right reason, never read past.
#include "fleet/framebatch.h"
#include "fleet/jsonbatch.h"

#include <QTest>

#include <cstring>

Q_DECLARE_METATYPE(BatchError)

namespace {

FrameRow row(uint32_t id, uint8_t flags, std::vector<uint8_t> data, uint64_t micros, bool sent = false)
{
    FrameRow r{};
    r.id = id;
    r.flags = flags;
    r.dlc = static_cast<uint8_t>(data.size());
    if (!data.empty())
        std::memcpy(r.data, data.data(), data.size());
    r.hostMicros = micros;
    r.outgoing = sent ? 1 : 0;
    return r;
}

std::vector<FrameRow> sample()
{
    return {row(0x123, 0, {0x11, 0x22}, 1'765'962'000'123'456),
            row(0x1ABCDEF0, FRAME_EXTENDED, {1, 2, 3, 4, 5, 6, 7, 8}, 1'765'962'000'123'999, true),
            row(0x7FF, FRAME_REMOTE, {0, 0, 0}, 1'765'962'000'130'000), row(0, 0, {}, 1'765'962'000'130'000)};
}

QByteArray bytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
}

std::vector<uint8_t> vec(const QByteArray& b)
{
    return {b.begin(), b.end()};
}

bool sameFrames(const std::vector<FrameRow>& a, const std::vector<FrameRow>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const size_t data = a[i].remote() ? 0 : a[i].dlc;
        if (a[i].id != b[i].id || a[i].flags != b[i].flags || a[i].dlc != b[i].dlc ||
            a[i].hostMicros != b[i].hostMicros || a[i].outgoing != b[i].outgoing ||
            std::memcmp(a[i].data, b[i].data, data) != 0)
            return false;
    }
    return true;
}

} // namespace

class TestFrameBatch final : public QObject {
    Q_OBJECT

private slots:
    void documentedBytes();
    void roundTrips_data();
    void roundTrips();
    void refusesMalformed_data();
    void refusesMalformed();
    void truncatedAnywhere();
    void jsonRefusesMalformed_data();
    void jsonRefusesMalformed();
};

void TestFrameBatch::documentedBytes()
{
    // One standard frame 0x123 [2] 11 22, 5 µs after the base, batch 7 of session 0x01020304.
    std::vector<uint8_t> out;
    encodeFrameBatch({0x01020304, 7}, std::vector{row(0x123, 0, {0x11, 0x22}, 1000)}, out);
    const QByteArray expected = QByteArray::fromHex("5a544642" "01" "00" "0100" "04030201" "0700000000000000"
                                                    "e803000000000000" "00000000" "23010000" "02" "1122");
    QCOMPARE(bytes(out).toHex(), expected.toHex());
    QCOMPARE(out.size(), BATCH_HEADER_BYTES + 11);
    // Flags in the identifier's top bits.
    out.clear();
    encodeFrameBatch({1, 0}, std::vector{row(0x1ABCDEF0, FRAME_EXTENDED | FRAME_REMOTE, {0, 0}, 5, true)}, out);
    QCOMPARE(bytes(out).mid(BATCH_HEADER_BYTES).toHex(), QByteArray("00000000f0debcfa02"));
}

void TestFrameBatch::roundTrips_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("count");
    for (const bool json : {false, true}) {
        const char* form = json ? "json" : "binary";
        QTest::addRow("%s, empty", form) << json << 0;
        QTest::addRow("%s, sample", form) << json << 4;
        QTest::addRow("%s, most frames a batch takes", form) << json << int(MAX_BATCH_FRAMES);
    }
}

void TestFrameBatch::roundTrips()
{
    QFETCH(bool, json);
    QFETCH(int, count);
    std::vector<FrameRow> rows;
    const std::vector<FrameRow> base = sample();
    for (int i = 0; i < count; ++i) {
        FrameRow r = base[static_cast<size_t>(i) % base.size()];
        r.hostMicros += static_cast<uint64_t>(i) * 3;
        rows.push_back(r);
    }
    std::vector<uint8_t> out;
    const BatchHeader header{0xDEADBEEF, (uint64_t{1} << 40) + 5};
    json ? encodeJsonBatch(header, rows, out) : encodeFrameBatch(header, rows, out);
    QVERIFY(out.size() <= MAX_BATCH_BYTES);
    const DecodedBatch batch = decodeAnyBatch(out);
    QCOMPARE(batch.error, BatchError::None);
    QCOMPARE(batch.header.session, header.session);
    QCOMPARE(batch.header.sequence, header.sequence);
    QVERIFY(sameFrames(batch.rows, rows));
}

void TestFrameBatch::refusesMalformed_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<BatchError>("error");
    std::vector<uint8_t> good;
    encodeFrameBatch({1, 2}, sample(), good);
    const QByteArray valid = bytes(good);
    const auto with = [&valid](int at, const QByteArray& replacement) {
        QByteArray b = valid;
        b.replace(at, replacement.size(), replacement);
        return b;
    };
    QTest::newRow("empty") << QByteArray() << BatchError::NotABatch;
    QTest::newRow("other magic") << with(0, "ZTFC") << BatchError::NotABatch;
    QTest::newRow("version 2") << with(4, QByteArray(1, 2)) << BatchError::WrongVersion;
    QTest::newRow("version 0") << with(4, QByteArray(1, 0)) << BatchError::WrongVersion;
    QTest::newRow("reserved flags set") << with(5, QByteArray(1, 1)) << BatchError::WrongVersion;
    QTest::newRow("count one more") << with(6, QByteArray::fromHex("0500")) << BatchError::Truncated;
    QTest::newRow("count 65535") << with(6, QByteArray::fromHex("ffff")) << BatchError::TooManyFrames;
    QTest::newRow("count over the limit, bytes to match")
        << with(6, QByteArray::fromHex("0110")) + QByteArray(4097 * 9, '\0') << BatchError::TooManyFrames;
    QTest::newRow("count one less") << with(6, QByteArray::fromHex("0300")) << BatchError::TrailingBytes;
    QTest::newRow("a byte more") << valid + QByteArray(1, 0) << BatchError::TrailingBytes;
    QTest::newRow("DLC 9") << with(BATCH_HEADER_BYTES + 8, QByteArray(1, 9)) << BatchError::BadFrame;
    QTest::newRow("DLC 255") << with(BATCH_HEADER_BYTES + 8, QByteArray(1, char(255))) << BatchError::BadFrame;
    QTest::newRow("standard id over 0x7FF") << with(BATCH_HEADER_BYTES + 4, QByteArray::fromHex("00080000"))
                                            << BatchError::BadFrame;
    QTest::newRow("base time out of range") << with(20, QByteArray::fromHex("ffffffffffffffff"))
                                            << BatchError::BadFrame;
    QTest::newRow("1 MB") << valid + QByteArray(1024 * 1024, 'x') << BatchError::TooLarge;
    QTest::newRow("1 MB of JSON") << "{" + QByteArray(1024 * 1024, ' ') + "}" << BatchError::TooLarge;
    QTest::newRow("header alone, 65,535 frames claimed")
        << with(6, QByteArray::fromHex("ffff")).left(BATCH_HEADER_BYTES) << BatchError::TooManyFrames;
}

void TestFrameBatch::refusesMalformed()
{
    QFETCH(QByteArray, payload);
    QFETCH(BatchError, error);
    const std::vector<uint8_t> input = vec(payload);
    const DecodedBatch batch = decodeAnyBatch(input);
    QCOMPARE(batch.error, error);
    QVERIFY(batch.rows.empty());
    QVERIFY(std::strlen(batchErrorText(error)) > 0);
}

void TestFrameBatch::truncatedAnywhere()
{
    std::vector<uint8_t> good;
    encodeFrameBatch({1, 2}, sample(), good);
    // Every cut short of the whole is refused; the copy ends where the cut is, so
    // AddressSanitizer sees any read beyond it.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        const DecodedBatch batch = decodeFrameBatch(part);
        QVERIFY2(batch.error == BatchError::Truncated || (cut < 4 && batch.error == BatchError::NotABatch),
                 qPrintable(QString("cut at %1: %2").arg(cut).arg(batchErrorText(batch.error))));
    }
}

void TestFrameBatch::jsonRefusesMalformed_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<BatchError>("error");
    const QByteArray frame = R"({"t":1000,"id":291,"ext":false,"rtr":false,"dir":"rx","dlc":2,"data":"1122"})";
    const auto batch = [](const QByteArray& frames, const QByteArray& head = R"("v":1,"session":1,"seq":0)") {
        return "{" + head + ",\"frames\":[" + frames + "]}";
    };
    QTest::newRow("not JSON") << QByteArray("{nope") << BatchError::NotABatch;
    QTest::newRow("version 2") << batch(frame, R"("v":2,"session":1,"seq":0)") << BatchError::WrongVersion;
    QTest::newRow("no sequence") << batch(frame, R"("v":1,"session":1)") << BatchError::NotABatch;
    QTest::newRow("negative sequence") << batch(frame, R"("v":1,"session":1,"seq":-1)") << BatchError::NotABatch;
    QTest::newRow("session too big") << batch(frame, R"("v":1,"session":4294967296,"seq":0)")
                                     << BatchError::NotABatch;
    QTest::newRow("frames not an array") << QByteArray(R"({"v":1,"session":1,"seq":0,"frames":{}})")
                                         << BatchError::NotABatch;
    QByteArray many = frame;
    for (size_t i = 0; i < MAX_BATCH_FRAMES; ++i)
        many += ",{}";
    QTest::newRow("too many frames") << batch(many) << BatchError::TooManyFrames;
    QTest::newRow("DLC 9") << batch(QByteArray(frame).replace("\"dlc\":2", "\"dlc\":9")) << BatchError::BadFrame;
    QTest::newRow("DLC and data disagree") << batch(QByteArray(frame).replace("1122", "11")) << BatchError::BadFrame;
    QTest::newRow("data not hex") << batch(QByteArray(frame).replace("1122", "11zz")) << BatchError::BadFrame;
    QTest::newRow("standard id over 0x7FF") << batch(QByteArray(frame).replace("291", "2048")) << BatchError::BadFrame;
    QTest::newRow("fractional time") << batch(QByteArray(frame).replace("1000", "1000.5")) << BatchError::BadFrame;
    QTest::newRow("direction unknown") << batch(QByteArray(frame).replace("\"rx\"", "\"up\"")) << BatchError::BadFrame;
    QTest::newRow("flag not a boolean") << batch(QByteArray(frame).replace("\"ext\":false", "\"ext\":0"))
                                        << BatchError::BadFrame;
}

void TestFrameBatch::jsonRefusesMalformed()
{
    QFETCH(QByteArray, payload);
    QFETCH(BatchError, error);
    const DecodedBatch batch = decodeAnyBatch(vec(payload));
    QCOMPARE(batch.error, error);
    QVERIFY(batch.rows.empty());
}

QTEST_GUILESS_MAIN(TestFrameBatch)
#include "test_framebatch.moc"
