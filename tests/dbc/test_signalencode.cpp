// The encoder: hand-worked bytes, round trips through the decoder for every length,
// both byte orders, signed and float signals, limits refused or clamped and never
// wrapped, value-table names and multiplexed messages.
#include "dbc/dbcdecoder.h"
#include "dbc/dbcreader.h"
#include "dbc/messageencode.h"
#include "dbc/signaldecode.h"
#include "dbc/signalencode.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A one-signal database from the SG_ line's definition after the name.
DbcSignal signalFrom(const std::string& definition)
{
    // The caller's definition includes the [min|max] part. The unit is fixed to "u", which is why
    // the refusals expected in limits_data say "16384 u".
    const DbcReadResult read = readDbc("BO_ 1 M: 8 X\n SG_ S : " + definition + " \"u\" X\n");
    if (!read.database) {
        // A definition that can't be read gives a default signal and a log line instead of ending
        // the test. Callers that build definitions check sig.length to notice this.
        qWarning("%s: %s", definition.c_str(), read.error.message.c_str());
        return {};
    }
    // Returned by value, because the database it sits in ends with this function.
    return read.database->messages[0].signalList[0];
}

// straight counts bits in the order the layout fills them, from the top of byte 0 for Motorola, so
// straight + length <= 64 is enough to fit in either order. Example: straight 10 in Motorola is
// byte 1, third bit from the top, which DBC numbers 1 × 8 + (7 - 2) = 13.
std::string layoutText(bool motorola, unsigned straight, unsigned length, bool isSigned)
{
    // Motorola start bits name the most significant bit in the byte's own numbering.
    const unsigned start = motorola ? (straight / 8) * 8 + (7 - straight % 8) : straight;
    return std::to_string(start) + "|" + std::to_string(length) + (motorola ? "@0" : "@1") + (isSigned ? "-" : "+");
}

// A small generator with an explicit seed, so a failing case comes back on the next run and on
// other platforms. Unsigned overflow is the intended modulus of 2^64.
struct Lcg {
    uint64_t state;
    uint64_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // The low bits of such a generator repeat after short periods, and the callers use % and
        // casts that depend on them. Folding in the high bits evens this out.
        return state ^ (state >> 29);
    }
};

// NaN stands for a signal that does not fit. It fails every <= comparison, so the tolerance checks
// below report it as a failure.
double decoded(const DbcSignal& signal, const uint8_t* data)
{
    const auto bits = extractBits(signal, frameWords(data, 8));
    return bits ? physicalValue(signal, *bits) : std::nan("");
}

// The length is explicit because a frame may contain zero bytes. data must point to at least 8
// bytes.
QByteArray bytes(const uint8_t* data)
{
    return QByteArray(reinterpret_cast<const char*>(data), 8);
}

} // namespace

// Tests the path from a physical value to frame bytes and back: encodePhysical or encodeRaw turns
// a value into bits or an error, insertBits places the bits in a frame, and decoded reads them
// again. encodeMessage does this for a whole message, taking values in signalList order and
// returning an empty string on success. Definitions are written as DBC text and go through the
// reader, so these tests depend on it.
class TestSignalEncode : public QObject {
    Q_OBJECT

private slots:
    // The decoder's hand-worked table, read backwards.
    void encodesByHand_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<double>("physical");
        QTest::addColumn<QByteArray>("data");

        QTest::newRow("intel byte") << "0|8@1+ (1,0)" << 127.0 << QByteArray::fromHex("7F00000000000000");
        // 58 is 3A. Shifted up by the start bit 4 it becomes 3A0, stored low byte first as A0 03.
        QTest::newRow("intel crossing bytes") << "4|8@1+ (1,0)" << 58.0 << QByteArray::fromHex("A003000000000000");
        QTest::newRow("intel 16 bits") << "0|16@1+ (1,0)" << 4660.0 << QByteArray::fromHex("3412000000000000");
        QTest::newRow("intel signed negative") << "0|12@1- (1,0)" << -1.0 << QByteArray::fromHex("FF0F000000000000");
        QTest::newRow("intel top bit") << "63|1@1+ (1,0)" << 1.0 << QByteArray::fromHex("0000000000000080");
        QTest::newRow("motorola 16 bits") << "7|16@0+ (1,0)" << 4660.0 << QByteArray::fromHex("1234000000000000");
        // 92 is 5C. The 5 fills the low half of byte 0 from bit 3 down, and the C continues in the
        // high half of byte 1.
        QTest::newRow("motorola crossing bytes") << "3|8@0+ (1,0)" << 92.0 << QByteArray::fromHex("05C0000000000000");
        QTest::newRow("motorola three bytes") << "15|24@0+ (1,0)" << 11259375.0 << QByteArray::fromHex("00ABCDEF00000000");
        QTest::newRow("motorola signed") << "7|10@0- (1,0)" << -1.0 << QByteArray::fromHex("FFC0000000000000");
        QTest::newRow("factor and offset") << "0|8@1+ (0.5,-20)" << 30.0 << QByteArray::fromHex("6400000000000000");
        QTest::newRow("signed with factor") << "0|8@1- (0.1,0)" << -10.0 << QByteArray::fromHex("9C00000000000000");
        // 10.3 / 0.5 = 20.6, which rounds to 21, hex 15; cutting off the fraction would give 14.
        QTest::newRow("rounds to the nearest step") << "0|8@1+ (0.5,0)" << 10.3 << QByteArray::fromHex("1500000000000000");
        // The offset is removed before dividing: (90 - 100) / -2 = 5.
        QTest::newRow("negative factor") << "0|8@1+ (-2,100)" << 90.0 << QByteArray::fromHex("0500000000000000");
        QTest::newRow("64 bits signed") << "0|64@1- (1,0)" << -2.0 << QByteArray::fromHex("FEFFFFFFFFFFFFFF");
        // The number is hex 0102030405060700. Its last byte is zero, so the significant bits fit a
        // double's 53 and the expected bytes are exact.
        QTest::newRow("64 bits motorola") << "7|64@0+ (1,0)" << 72623859790382848.0 << QByteArray::fromHex("0102030405060700");
    }

    void encodesByHand()
    {
        QFETCH(QString, signal);
        QFETCH(double, physical);
        QFETCH(QByteArray, data);
        // [0|0] counts as no declared range, which leaves the signal's bits as the only limit.
        const DbcSignal sig = signalFrom(signal.toStdString() + " [0|0]");
        const EncodedSignal encoded = encodePhysical(sig, physical);
        QVERIFY2(encoded.ok(), encoded.error.c_str());
        // insertBits changes only the signal's own bits, so the frame has to start out zeroed for
        // the whole of it to be compared.
        uint8_t frame[8] = {};
        insertBits(sig, encoded.bits, frame);
        QCOMPARE(bytes(frame).toHex(), data.toHex());
    }

    // Every length from 1 to 64 in both orders, signed and not, at random places in a
    // frame of random bytes: the value comes back to the signal's resolution and no
    // other bit changes.
    void roundTrip_data()
    {
        QTest::addColumn<bool>("motorola");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("offset");
        QTest::newRow("intel unsigned") << false << false << 1.0 << 0.0;
        QTest::newRow("intel signed") << false << true << 1.0 << 0.0;
        QTest::newRow("motorola unsigned") << true << false << 1.0 << 0.0;
        QTest::newRow("motorola signed") << true << true << 1.0 << 0.0;
        QTest::newRow("intel signed, scaled") << false << true << 0.05 << -40.0;
        QTest::newRow("motorola unsigned, scaled") << true << false << 0.25 << 12.5;
        // A negative factor turns the range around: the highest raw value is now the lowest
        // physical one.
        QTest::newRow("motorola signed, negative factor") << true << true << -0.1 << 3.0;
    }

    void roundTrip()
    {
        QFETCH(bool, motorola);
        QFETCH(bool, isSigned);
        QFETCH(double, factor);
        QFETCH(double, offset);
        // The seed depends on byte order and sign, 17 to 20, so every row draws the same numbers
        // on every run.
        Lcg random{uint64_t(motorola) * 2 + uint64_t(isSigned) + 17};
        for (unsigned length = 1; length <= 64; ++length) {
            for (int trial = 0; trial < 24; ++trial) {
                // Allows starts from 0 to 64 - length, so the signal never leaves the 8 bytes. At
                // length 64 only 0 remains.
                const unsigned straight = unsigned(random.next() % (64 - length + 1));
                char scale[64];
                // Seventeen significant digits are enough to bring a double back unchanged from
                // text, so the parsed factor and offset equal the ones used below.
                std::snprintf(scale, sizeof scale, " (%.17g,%.17g) [0|0]", factor, offset);
                const DbcSignal sig = signalFrom(layoutText(motorola, straight, length, isSigned) + scale);
                // Also catches a definition the reader refused, for which signalFrom returns a
                // default signal.
                QCOMPARE(unsigned(sig.length), length);

                // A raw value across the whole range, its two ends included, and a
                // fraction of a step off it.
                uint64_t bits = random.next() & lengthMask(uint8_t(length));
                // The first trial takes the highest raw value and the second the lowest. For 8
                // signed bits these are 7F and 80, 127 and -128.
                if (trial == 0)
                    bits = isSigned ? lengthMask(uint8_t(length)) >> 1 : lengthMask(uint8_t(length));
                if (trial == 1)
                    bits = isSigned ? (uint64_t{1} << (length - 1)) : 0;
                // From 54 bits on, the conversion may round. The highest unsigned 64-bit value
                // becomes 2^64, one past what the bits hold, and the encoder must still accept it
                // as the top.
                const double raw = isSigned ? double(rawInteger(sig, bits)) : double(bits);
                // The fraction runs from -0.40 to 0.39, under half a step, so rounding leads back
                // to the same raw value. At length 1 both raw values are ends, so 1.39 has to
                // encode as 1: the limit applies after rounding.
                const double fraction = trial < 2 ? 0.0 : double(int(random.next() % 80) - 40) / 100.0;
                const double physical = (raw + fraction) * factor + offset;

                uint8_t frame[8];
                // A random background rather than zeros shows up both cleared and set neighbours.
                for (uint8_t& b : frame)
                    b = uint8_t(random.next());
                uint8_t before[8];
                std::memcpy(before, frame, 8);
                const EncodedSignal encoded = encodePhysical(sig, physical);
                const QString where = QString("length %1 at %2, value %3").arg(length).arg(straight).arg(physical, 0, 'g', 17);
                QVERIFY2(encoded.ok(), qPrintable(where + ": " + QString::fromStdString(encoded.error)));
                insertBits(sig, encoded.bits, frame);

                // Doubles hold 53 bits: wider raw values come back to that precision.
                const double tolerance = std::fabs(factor) * 0.5 + std::fabs(physical) * 0x1p-52 * 4;
                const double back = decoded(sig, frame);
                // Written as "within tolerance" so that a NaN from decoded fails as well.
                QVERIFY2(std::fabs(back - physical) <= tolerance,
                         qPrintable(where + QString(": decoded %1").arg(back, 0, 'g', 17)));
                // Raw bits are compared only where a double holds them exactly. If nothing could
                // be extracted, ~bits is substituted, which can't equal bits.
                if (length <= 52 && fraction == 0.0)
                    QCOMPARE(extractBits(sig, frameWords(frame, 8)).value_or(~bits), bits);

                uint8_t mask[8] = {};
                // Writing all ones into a zeroed frame marks exactly the bits the signal owns,
                // provided insertBits cuts the value to the signal's length. The loop below then
                // compares the bits outside that mask.
                insertBits(sig, ~uint64_t{0}, mask);
                for (int i = 0; i < 8; ++i)
                    QVERIFY2((frame[i] & ~mask[i]) == (before[i] & ~mask[i]), qPrintable(where + ": other bits changed"));
            }
        }
    }

    void floats_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("physical");
        QTest::addColumn<double>("tolerance");
        for (const double value : {0.0, -1.5, 3.14159, 1e-20, -6.02e23, 123456.789}) {
            // A 32-bit float has 24 significant bits, so its relative rounding error is at most
            // about 6e-8, just below the 1e-7 allowed.
            const double single = std::fabs(value) * 1e-7;
            QTest::addRow("float intel %g", value) << "0|32@1-" << 1 << value << single;
            // Start bit 39 is the top bit of byte 4, so the float fills bytes 4 to 7.
            QTest::addRow("float motorola %g", value) << "39|32@0-" << 1 << value << single;
            // The float stores (value - 1) / 2, so the error scales with value - 1 and not with
            // value. For 1e-20 it stores -0.5 and decodes to 0, well within 1e-7.
            QTest::addRow("float scaled %g", value) << "32|32@1- (2,1)" << 1 << value << std::fabs(value - 1) * 1e-7;
            // With factor 1 and offset 0 a 64-bit float carries the double itself, so no deviation
            // is allowed.
            QTest::addRow("double intel %g", value) << "0|64@1-" << 2 << value << 0.0;
            QTest::addRow("double motorola %g", value) << "7|64@0-" << 2 << value << 0.0;
        }
    }

    void floats()
    {
        QFETCH(QString, signal);
        QFETCH(int, type);
        QFETCH(double, physical);
        QFETCH(double, tolerance);
        // Rows without a scale get the neutral (1,0); the one scaled layout brings its own.
        const std::string definition = signal.contains('(') ? signal.toStdString() : signal.toStdString() + " (1,0)";
        const DbcReadResult read = readDbc("BO_ 1 M: 8 X\n SG_ S : " + definition + " [0|0] \"\" X\nSIG_VALTYPE_ 1 S : "
                                           + std::to_string(type) + ";\n");
        QVERIFY2(read.database, read.error.message.c_str());
        const DbcSignal& sig = read.database->messages[0].signalList[0];
        const EncodedSignal encoded = encodePhysical(sig, physical);
        QVERIFY2(encoded.ok(), encoded.error.c_str());
        uint8_t frame[8] = {};
        insertBits(sig, encoded.bits, frame);
        QVERIFY2(std::fabs(decoded(sig, frame) - physical) <= tolerance,
                 qPrintable(QString("decoded %1").arg(decoded(sig, frame), 0, 'g', 17)));
    }

    // Values the signal cannot carry: refused with a message naming the limit, or
    // clamped on request to the nearest value it does carry; never wrapped.
    void limits_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<double>("physical");
        QTest::addColumn<QString>("refusal");  // what the message says
        QTest::addColumn<double>("clamped");   // decoded after clamping

        // 16384 would be raw 65536 and overflow the 16 bits too; the declared maximum is the limit
        // that gets named.
        QTest::newRow("above the declared maximum")
            << "0|16@1+ (0.25,0) [0|16383.75]" << 16384.0 << "S: 16384 u is above the maximum 16383.75 u" << 16383.75;
        // Raw -61 would fit 8 signed bits, so only the declared minimum refuses this value.
        QTest::newRow("below the declared minimum")
            << "0|8@1- (1,-40) [-100|87]" << -101.0 << "S: -101 u is below the minimum -100 u" << -100.0;
        QTest::newRow("past the bits, no declared range")
            << "0|4@1+ (1,0) [0|0]" << 16.0 << "S: 16 u is outside what its 4 bits carry (0 to 15 u)" << 15.0;
        QTest::newRow("below zero in unsigned bits")
            << "0|4@1+ (1,0) [0|0]" << -1.0 << "S: -1 u is outside what its 4 bits carry (0 to 15 u)" << 0.0;
        // 256 lies within the declared 300, but the bits end at 255: the narrower of the two
        // limits applies.
        QTest::newRow("declared wider than the bits")
            << "0|8@1+ (1,0) [0|300]" << 256.0 << "S: 256 u is outside what its 8 bits carry (0 to 255 u)" << 255.0;
        QTest::newRow("signed below its bits")
            << "0|8@1- (1,0) [0|0]" << -129.0 << "S: -129 u is outside what its 8 bits carry (-128 to 127 u)" << -128.0;
        // 255.5 rounds to 256, one past the top. The check looks at the rounded raw value, not at
        // the input.
        QTest::newRow("rounds past the top")
            << "0|8@1+ (1,0) [0|0]" << 255.5 << "S: 255.5 u is outside what its 8 bits carry (0 to 255 u)" << 255.0;
        QTest::newRow("64 unsigned bits")
            << "0|64@1+ (1,0) [0|0]" << 1.9e19 << "S: 1.9e+19 u is outside what its 64 bits carry (0 to 1.844674407e+19 u)"
            << 18446744073709551615.0;
        QTest::newRow("infinity")
            << "0|8@1- (1,0) [0|0]" << -double(INFINITY) << "S: -inf u is outside what its 8 bits carry (-128 to 127 u)" << -128.0;
    }

    void limits()
    {
        QFETCH(QString, signal);
        QFETCH(double, physical);
        QFETCH(QString, refusal);
        QFETCH(double, clamped);
        const DbcSignal sig = signalFrom(signal.toStdString());
        // Catches a row whose definition did not parse, which would otherwise be tested as a
        // default signal.
        QVERIFY(sig.length > 0);
        const EncodedSignal refused = encodePhysical(sig, physical, OutOfRange::Refuse);
        QVERIFY(!refused.ok());
        QCOMPARE(QString::fromStdString(refused.error), refusal);

        const EncodedSignal clamp = encodePhysical(sig, physical, OutOfRange::Clamp);
        QVERIFY2(clamp.ok(), clamp.error.c_str());
        // The flag tells the caller that the value sent differs from the one asked for; success
        // alone does not.
        QVERIFY(clamp.clamped);
        uint8_t frame[8] = {};
        insertBits(sig, clamp.bits, frame);
        QCOMPARE(decoded(sig, frame), clamped);
    }

    void limitsAreInclusive()
    {
        const DbcSignal sig = signalFrom("0|16@1+ (0.25,0) [0|16383.75]");
        for (const double value : {0.0, 16383.75}) {
            const EncodedSignal encoded = encodePhysical(sig, value);
            QVERIFY2(encoded.ok(), encoded.error.c_str());
            QVERIFY(!encoded.clamped);
        }
        // NaN has no nearest value, so clamping can't help and it is refused in both modes.
        // Infinity differs: it clamps to an end of the range.
        QVERIFY(!encodePhysical(sig, std::nan("")).ok());
        QVERIFY(!encodePhysical(sig, std::nan(""), OutOfRange::Clamp).ok());
        // The allowed range is the overlap of the declared one, 10 to 300, and the 0 to 255 that 8
        // bits carry.
        const PhysicalRange allowed = allowedRange(signalFrom("0|8@1+ (1,0) [10|300]"));
        QCOMPARE(allowed.minimum, 10.0);
        QCOMPARE(allowed.maximum, 255.0);
    }

    // Names from VAL_ are sent as their raw values, even those outside the declared
    // range, which is where "not available" codes usually sit.
    void valueTableNames()
    {
        const DbcReadResult read = readDbcFile(DBC_DATA "/features.dbc");
        QVERIFY2(read.database, read.error.message.c_str());
        const DbcMessage& engine = read.database->messages[0];
        // Fetched by position, so the name check below guards against signals being reordered in
        // the data file.
        const DbcSignal& gear = engine.signalList[3];
        QCOMPARE(gear.name, std::string("Gear"));
        QCOMPARE(rawOfDescription(gear, "Drive"), std::optional<int64_t>(3));
        QCOMPARE(rawOfDescription(gear, "Invalid"), std::optional<int64_t>(7));
        // Names match case-sensitively.
        QVERIFY(!rawOfDescription(gear, "drive"));

        DbcSignal narrow = gear;
        narrow.maximum = 3;  // "Invalid" (7) now lies past the declared range
        // encodeRaw is bound by the signal's bits, here 0 to 7, and not by the declared maximum of
        // 3. So 7 passes, while 8 and -1 are refused and 9 clamps to 7.
        const EncodedSignal invalid = encodeRaw(narrow, 7);
        QVERIFY2(invalid.ok(), invalid.error.c_str());
        QVERIFY(!encodeRaw(narrow, 8).ok());
        QVERIFY(!encodeRaw(narrow, -1).ok());
        QCOMPARE(encodeRaw(narrow, 9, OutOfRange::Clamp).bits, uint64_t{7});

        // One slot per signal, in signalList order; an empty slot means no value was given.
        std::vector<std::optional<SignalValue>> values(engine.signalList.size());
        // The second member is a raw value and takes precedence over the physical 0 beside it: the
        // frame decodes to "Invalid", which is 7.
        values[3] = SignalValue{0, 7};
        uint8_t frame[8];
        QCOMPARE(encodeMessage(engine, values, 0, OutOfRange::Refuse, frame), std::string());
        std::vector<DecodedSignal> out;
        DbcDecoder::decode(engine, frame, 8, out);
        QVERIFY(out[3].description);
        QCOMPARE(*out[3].description, std::string("Invalid"));
    }

    // The chosen multiplexor value goes out with its page's signals; the other
    // pages' values are not written, so they cannot overwrite the page's bits.
    void multiplexed_data()
    {
        QTest::addColumn<int>("mux");
        QTest::addColumn<QString>("present");
        QTest::newRow("page A") << 0 << "Selector Always PageA1 PageA2";
        QTest::newRow("page B") << 1 << "Selector Always PageB1";
        QTest::newRow("page C") << 7 << "Selector Always PageC";
        // A selector value without a page is still sent, together with the plain signals.
        QTest::newRow("no page") << 3 << "Selector Always";
    }

    void multiplexed()
    {
        QFETCH(int, mux);
        QFETCH(QString, present);
        const DbcReadResult read = readDbcFile(DBC_DATA "/features.dbc");
        QVERIFY2(read.database, read.error.message.c_str());
        const DbcMessage& msg = read.database->messages[2];
        QCOMPARE(msg.name, std::string("Muxed"));
        // The pages' distinct selector values, in ascending order.
        QCOMPARE(multiplexorValues(msg), (std::vector<uint64_t>{0, 1, 7}));
        // Every signal is given a value; PageB1 and PageA1 share bits.
        const double given[] = {99, 200, 65535, -128, 8388607.5, -2000000000};
        std::vector<std::optional<SignalValue>> values;
        // The empty second member leaves the raw value unset, so the physical one is encoded.
        for (const double v : given)
            values.push_back(SignalValue{v, {}});
        uint8_t frame[8];
        // PageA1 and PageB1 overlap and both have values, yet no conflict is reported, since
        // signals off the chosen page are left out.
        QCOMPARE(encodeMessage(msg, values, uint64_t(mux), OutOfRange::Refuse, frame), std::string());
        std::vector<DecodedSignal> out;
        DbcDecoder::decode(msg, frame, 8, out);
        QStringList names;
        for (const DecodedSignal& v : out) {
            names << QString::fromStdString(v.signal->name);
            // The pointer difference is the signal's index only because the decoder returns
            // pointers into msg.signalList itself, not to copies.
            const size_t index = size_t(v.signal - msg.signalList.data());
            // The selector's own entry in given, 99, is ignored: the mux argument decides what is
            // sent.
            QCOMPARE(v.physical, index == 0 ? double(mux) : given[index]);
        }
        QCOMPARE(names.join(' '), present);
    }

    void messageErrors()
    {
        const DbcReadResult read = readDbc("BO_ 1 Long: 16 X\n SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                           "BO_ 2 Short: 2 X\n SG_ B : 0|8@1+ (1,0) [0|10] \"V\" X\n"
                                           " SG_ C : 16|8@1+ (1,0) [0|0] \"\" X\n"
                                           "BO_ 3 Mux: 8 X\n SG_ Sel M : 0|2@1+ (1,0) [0|0] \"\" X\n"
                                           " SG_ P m5 : 8|8@1+ (1,0) [0|0] \"\" X\n");
        QVERIFY2(read.database, read.error.message.c_str());
        const auto& messages = read.database->messages;
        uint8_t frame[8];
        const std::vector<std::optional<SignalValue>> one{SignalValue{1, {}}};
        QCOMPARE(encodeMessage(messages[0], one, 0, OutOfRange::Refuse, frame),
                 std::string("Long: longer than the 8 bytes of a classic frame"));
        // Length 0 signals that the message has no classic frame, as its 16 bytes exceed the 8
        // available.
        QCOMPARE(classicFrameLength(messages[0]), uint8_t{0});
        const std::vector<std::optional<SignalValue>> big{SignalValue{11, {}}};
        // The value list may be shorter than signalList. C has no entry here, so its place past
        // the message's end does not matter until the call with past gives it a value.
        QCOMPARE(encodeMessage(messages[1], big, 0, OutOfRange::Refuse, frame),
                 std::string("B: 11 V is above the maximum 10 V"));
        QCOMPARE(encodeMessage(messages[1], big, 0, OutOfRange::Clamp, frame), std::string());
        QCOMPARE(int(frame[0]), 10);
        const std::vector<std::optional<SignalValue>> past{std::nullopt, SignalValue{1, {}}};
        QCOMPARE(encodeMessage(messages[1], past, 0, OutOfRange::Refuse, frame),
                 std::string("C: lies beyond the message's 2 bytes"));
        // A takes byte 0 and the low half of byte 1, while Motorola B is the whole of byte 0. The
        // reader accepts this overlap; the encoder objects once both have values.
        const DbcReadResult overlapping = readDbc("BO_ 4 Overlap: 8 X\n SG_ A : 0|12@1+ (1,0) [0|0] \"\" X\n"
                                                  " SG_ B : 7|8@0+ (1,0) [0|0] \"\" X\n");
        QVERIFY2(overlapping.database, overlapping.error.message.c_str());
        const std::vector<std::optional<SignalValue>> both{SignalValue{1, {}}, SignalValue{2, {}}};
        QCOMPARE(encodeMessage(overlapping.database->messages[0], both, 0, OutOfRange::Refuse, frame),
                 std::string("B: shares bits with another signal given a value"));
        // With a value for A alone there is nothing to collide with, so the same message encodes.
        const std::vector<std::optional<SignalValue>> first{SignalValue{1, {}}};
        QCOMPARE(encodeMessage(overlapping.database->messages[0], first, 0, OutOfRange::Refuse, frame), std::string());
        // A multiplexor value its bits cannot hold.
        QVERIFY(!encodeMessage(messages[2], {}, 5, OutOfRange::Refuse, frame).empty());
    }
};

// Provides a main with a QCoreApplication and no GUI. The generated .moc file is included below
// since the class is defined in this source file.
QTEST_GUILESS_MAIN(TestSignalEncode)
#include "test_signalencode.moc"
