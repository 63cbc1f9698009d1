// The DBC reader: what it takes from a file, where it stops on a malformed one,
// its limits, and signal extraction checked against values worked out by hand.
#include "dbc/dbcdecoder.h"
#include "dbc/dbcreader.h"
#include "dbc/signaldecode.h"

#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(std::string)

namespace {

// Returns a pointer into db.messages, or nullptr when no message has that name. It stays valid
// only while db lives and its vector is left alone, so tests keep the DbcReadResult in a local for
// as long as they use the pointer.
const DbcMessage* messageNamed(const DbcDatabase& db, std::string_view name)
{
    for (const DbcMessage& msg : db.messages)
        if (msg.name == name)
            return &msg;
    return nullptr;
}

// Same lookup one level down, within a single message. The reader refuses a signal name defined
// twice in one message, so in a database it produced the first match is also the only one.
const DbcSignal* signalNamed(const DbcMessage& msg, std::string_view name)
{
    for (const DbcSignal& sig : msg.signalList)
        if (sig.name == name)
            return &sig;
    return nullptr;
}

// Two hex digits make one byte, so the length of the text also sets the frame length: "A5C3" is a
// two-byte frame, and decodesByHand passes that size on as the data length.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

// Tests feed text to readDbc, or a path to readDbcFile, and inspect the DbcReadResult: a database
// on success, perhaps with warnings, or else an error with message, line and column. A slot ending
// in _data fills the table for the slot of the same name, which Qt Test then runs once per row.
// Column names must match the QFETCH variables exactly, as they are looked up by name at run time.
class TestDbcReader : public QObject {
    Q_OBJECT

private slots:
    void readsEveryFeature()
    {
        // DBC_DATA has to be a macro that expands to a string literal, because it is joined to the
        // file name by literal concatenation.
        const DbcReadResult read = readDbcFile(DBC_DATA "/features.dbc");
        // QVERIFY2 returns from the slot on failure, so the dereference below is reached only with
        // a database present, and the log shows the reader's own message.
        QVERIFY2(read.database, read.error.message.c_str());
        const DbcDatabase& db = *read.database;
        QCOMPARE(db.messages.size(), size_t{7});
        QCOMPARE(db.comment, std::string("Test database for the decoder."));
        QCOMPARE(db.valueTables.size(), size_t{2});
        QCOMPARE(db.valueTables[0].name, std::string("OnOff"));
        QCOMPARE(db.valueTables[0].values.front().text, std::string("Off"));  // sorted by value

        const DbcMessage* engine = messageNamed(db, "EngineData");
        QVERIFY(engine);
        QCOMPARE(engine->id, 256u);
        QVERIFY(!engine->extended);
        QCOMPARE(engine->size, uint8_t{8});
        QCOMPARE(engine->transmitter, std::string("Engine"));
        QCOMPARE(engine->comment, std::string("Engine state, every 10 ms"));
        const DbcSignal* speed = signalNamed(*engine, "EngineSpeed");
        QVERIFY(speed);
        // QCOMPARE on doubles is a relative comparison, not a bitwise one. The maximum below is
        // 65535 × 0.25, the top of an unsigned 16-bit raw value at this factor.
        QCOMPARE(speed->factor, 0.25);
        QCOMPARE(speed->maximum, 16383.75);
        QCOMPARE(speed->unit, std::string("rpm"));
        QCOMPARE(speed->receivers, (std::vector<std::string>{"Dash", "Gateway"}));
        QCOMPARE(speed->comment, std::string("Crankshaft speed"));
        const DbcSignal* coolant = signalNamed(*engine, "CoolantTemp");
        QVERIFY(coolant->isSigned);
        QCOMPARE(coolant->offset, -40.0);
        QCOMPARE(coolant->minimum, -168.0);
        QCOMPARE(signalNamed(*engine, "Gear")->values.size(), size_t{5});

        const DbcMessage* motorola = messageNamed(db, "MotorolaData");
        QVERIFY(motorola->extended);
        // The identifier is held without the flag DBC files add for extended frames. The file
        // format sets bit 31 of the number after BO_; the reader turns it into the extended member
        // and keeps the 29-bit value.
        QCOMPARE(motorola->id, 0x18FEF1FEu);
        QCOMPARE(signalNamed(*motorola, "Angle")->order, ByteOrder::Motorola);
        QCOMPARE(signalNamed(*motorola, "Angle")->comment, std::string("Steering angle,\nspans two lines"));

        const DbcMessage* muxed = messageNamed(db, "Muxed");
        // This 0 is a position in signalList, not a selector value: the multiplexor is the first
        // signal of the message.
        QCOMPARE(muxed->multiplexor, 0);
        QCOMPARE(signalNamed(*muxed, "PageC")->mux, MuxRole::Multiplexed);
        // The value comes from the signal's m7 mark. It need not follow on from the other pages'
        // values, so it can't be used as an index.
        QCOMPARE(signalNamed(*muxed, "PageC")->muxValue, uint64_t{7});
        QCOMPARE(signalNamed(*muxed, "Always")->mux, MuxRole::Plain);

        const DbcMessage* floats = messageNamed(db, "Floats");
        // The SG_ line only gives a length and a sign. The float types come from separate
        // SIG_VALTYPE_ lines, where 1 stands for 32-bit and 2 for 64-bit floats.
        QCOMPARE(signalNamed(*floats, "Single")->type, SignalType::Float32);
        QCOMPARE(signalNamed(*messageNamed(db, "Wide"), "Double")->type, SignalType::Float64);
    }

    // Definitions read start|length@order sign (factor,offset). With @1 (Intel) the start bit is
    // the least significant one; with @0 (Motorola) it is the most significant, and bits are
    // numbered 7 down to 0 within each byte. A + is unsigned, a - two's complement, and the
    // physical value is raw × factor + offset.
    void decodesByHand_data()
    {
        QTest::addColumn<QString>("signal");  // the SG_ line's definition after the name
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qlonglong>("raw");
        QTest::addColumn<double>("physical");

        // The ll suffix matters: Qt Test checks a cell's type against its column, and a plain int
        // would not match qlonglong.
        QTest::newRow("intel byte") << "0|8@1+ (1,0)" << hex("7F") << 0x7Fll << 127.0;
        // Bytes A5 C3 form the little-endian word C3A5. Shifted right by 4 it is C3A, and its low
        // 8 bits are 3A, or 58.
        QTest::newRow("intel crossing bytes") << "4|8@1+ (1,0)" << hex("A5C3") << 0x3All << 58.0;
        QTest::newRow("intel 16 bits") << "0|16@1+ (1,0)" << hex("3412") << 0x1234ll << 4660.0;
        // FF 0F gives the 12 bits FFF, whose top bit is set, so sign extension yields -1. The next
        // row clears just that bit: 7FF stays positive at 2047.
        QTest::newRow("intel signed negative") << "0|12@1- (1,0)" << hex("FF0F") << -1ll << -1.0;
        QTest::newRow("intel signed positive") << "0|12@1- (1,0)" << hex("FF07") << 0x7FFll << 2047.0;
        QTest::newRow("intel top bit") << "63|1@1+ (1,0)" << hex("0000000000000080") << 1ll << 1.0;
        QTest::newRow("motorola 16 bits") << "7|16@0+ (1,0)" << hex("1234") << 0x1234ll << 4660.0;
        // MSB at bit 3 of byte 0: low nibble of byte 0, then the high nibble of byte 1.
        QTest::newRow("motorola crossing bytes") << "3|8@0+ (1,0)" << hex("A5C3") << 0x5Cll << 92.0;
        // Start bit 15 is the top bit of byte 1, so byte 0 is passed over and AB CD EF are read in
        // order.
        QTest::newRow("motorola three bytes") << "15|24@0+ (1,0)" << hex("00ABCDEF") << 0xABCDEFll << 11259375.0;
        QTest::newRow("motorola signed") << "7|10@0- (1,0)" << hex("FFC0") << -1ll << -1.0;
        // Hex 64 is 100, and 100 × 0.5 - 20 = 30. In the next row 9C is 156 unsigned but -100 as a
        // signed byte, which 0.1 scales to -10.
        QTest::newRow("factor and offset") << "0|8@1+ (0.5,-20)" << hex("64") << 100ll << 30.0;
        QTest::newRow("signed with factor") << "0|8@1- (0.1,0)" << hex("9C") << -100ll << -10.0;
        // The raw column is signed, so 64 set bits appear there as -1 even though the signal is
        // unsigned. The physical value must still come from the unsigned reading, 2^64 - 1, which
        // a double rounds to 2^64.
        QTest::newRow("64 bits unsigned") << "0|64@1+ (1,0)" << hex("FFFFFFFFFFFFFFFF") << -1ll << 18446744073709551615.0;
        QTest::newRow("64 bits signed") << "0|64@1- (1,0)" << hex("FEFFFFFFFFFFFFFF") << -2ll << -2.0;
    }

    void decodesByHand()
    {
        QFETCH(QString, signal);
        QFETCH(QByteArray, data);
        QFETCH(qlonglong, raw);
        QFETCH(double, physical);
        // The row's definition is wrapped in a minimal message. It is declared 8 bytes long
        // whatever the row's data length, so the layouts up to bit 63 fit the message.
        const std::string text = "BO_ 1 M: 8 X\n SG_ S : " + signal.toStdString() + " [0|0] \"\" X\n";
        const DbcReadResult read = readDbc(text);
        QVERIFY2(read.database, read.error.message.c_str());
        const DbcSignal& sig = read.database->messages[0].signalList[0];
        // frameWords gets the real byte count of the row. extractBits gives an empty optional when
        // the signal does not fit those bytes, hence the check before the bits are used.
        const auto bits = extractBits(sig, frameWords(reinterpret_cast<const uint8_t*>(data.constData()), static_cast<uint8_t>(data.size())));
        QVERIFY(bits);
        // The cast is needed because QCOMPARE wants both sides of one type, and int64_t is long
        // rather than long long on some platforms.
        QCOMPARE(rawInteger(sig, *bits), static_cast<int64_t>(raw));
        QCOMPARE(physicalValue(sig, *bits), physical);
    }

    void multiplexedOnlyWhenSelected()
    {
        // Sel is the selector in byte 0. A and B share byte 1 and differ only in their selector
        // value; C and D are plain signals in bytes 2 and 7.
        const DbcReadResult read = readDbc("BO_ 5 M: 8 X\n"
                                           " SG_ Sel M : 0|8@1+ (1,0) [0|0] \"\" X\n"
                                           " SG_ A m1 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                           " SG_ B m2 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                           " SG_ C : 16|8@1+ (1,0) [0|0] \"\" X\n"
                                           " SG_ D : 56|8@1+ (1,0) [0|0] \"\" X\n");
        QVERIFY2(read.database, read.error.message.c_str());
        DbcDecoder decoder;
        decoder.setDatabases({std::make_shared<const DbcDatabase>(*read.database)});
        // Joins the names of the decoded signals in the order decode returns them, so the
        // comparisons below check order as well as selection. The length is passed separately
        // because the frames contain zero bytes, which would end a C string early.
        auto names = [&](const char* data, uint8_t dlc) {
            QStringList out;
            for (const DecodedSignal& v : decoder.decode(5, false, reinterpret_cast<const uint8_t*>(data), dlc))
                out << QString::fromStdString(v.signal->name);
            return out.join(' ');
        };
        QCOMPARE(names("\x01\x02\x03\0\0\0\0\0", 8), QString("Sel A C D"));
        QCOMPARE(names("\x02\x02\x03\0\0\0\0\0", 8), QString("Sel B C D"));
        // A selector value that no page uses is not an error: A and B both drop out, and the
        // selector and the plain signals remain.
        QCOMPARE(names("\x03\x02\x03\0\0\0\0\0", 8), QString("Sel C D"));
        // A short frame holds only the signals that fit.
        QCOMPARE(names("\x01\x02\x03", 3), QString("Sel A C"));
        // Identifier 5 is defined as a standard frame, so the same number as an extended frame is
        // another message. An unmatched frame gives an empty result, as does the unknown
        // identifier 6.
        QVERIFY(decoder.decode(5, true, reinterpret_cast<const uint8_t*>("\x01"), 1).empty());
        QVERIFY(decoder.decode(6, false, reinterpret_cast<const uint8_t*>("\x01"), 1).empty());
    }

    // Rows differ in the attribute lines alone. The message numbers in them carry the extended
    // flag: 2364540158 is hex 8CF004FE, message A with identifier 0CF004FE, and 2566844926 is
    // 98FEF1FE, message B with identifier 18FEF1FE.
    void marksJ1939Groups_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<QString>("marked");  // which of A (extended), B (extended), C (standard)

        // Enum values are counted from 0, so in this list ExtendedCAN is 1 and J1939PG is 3.
        const QString def = "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"reserved\",\"J1939PG\";\n";
        QTest::newRow("no attributes") << QString() << "";
        QTest::newRow("by index") << def + "BA_ \"VFrameFormat\" BO_ 2364540158 3;\n" << "A";
        QTest::newRow("by name") << def + "BA_ \"VFrameFormat\" BO_ 2566844926 \"J1939PG\";\n" << "B";
        // The default reaches messages without a value of their own, so A is marked. B sets itself
        // to 1, ExtendedCAN, and is not; C is a standard frame and stays unmarked despite the
        // default.
        QTest::newRow("default J1939PG") << def + "BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\n"
                                                   "BA_ \"VFrameFormat\" BO_ 2566844926 1;\n" << "A";
        // With no BO_ after the attribute name, the value belongs to the whole network. It marks
        // the two extended messages, but not C, since J1939 uses 29-bit identifiers.
        QTest::newRow("network ProtocolType") << "BA_DEF_ \"ProtocolType\" STRING;\nBA_ \"ProtocolType\" \"J1939\";\n" << "AB";
        // A message's own VFrameFormat outweighs the network's ProtocolType: A says ExtendedCAN
        // and drops out, B says nothing and follows the network.
        QTest::newRow("ProtocolType, one says ExtendedCAN")
            << def + "BA_ \"ProtocolType\" \"J1939\";\nBA_ \"VFrameFormat\" BO_ 2364540158 1;\n" << "B";
        // The index is resolved through the enum list in the file, not against fixed numbers: here
        // 0 is J1939PG, where the usual list has it at 3.
        QTest::newRow("J1939PG elsewhere in the list")
            << "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"J1939PG\",\"ExtendedCAN\";\nBA_ \"VFrameFormat\" BO_ 2364540158 0;\n"
            << "A";
        QTest::newRow("other protocol") << "BA_ \"ProtocolType\" \"CANopen\";\n" << "";
    }

    void marksJ1939Groups()
    {
        QFETCH(QString, attributes);
        QFETCH(QString, marked);
        // The attributes come after the messages they refer to, so the reader has to apply them to
        // messages it has already stored.
        const std::string text = "BO_ 2364540158 A: 8 X\n SG_ S : 24|16@1+ (0.125,0) [0|0] \"rpm\" Y\n"
                                 "BO_ 2566844926 B: 8 X\n SG_ T : 8|16@1+ (1,0) [0|0] \"\" Y\n"
                                 "BO_ 100 C: 8 X\n SG_ U : 0|8@1+ (1,0) [0|0] \"\" Y\n"
                                 + attributes.toStdString();
        DbcReadResult read = readDbc(text);
        QVERIFY2(read.database, read.error.message.c_str());
        QString got;
        // Names are collected in file order, which is why a row that expects both extended
        // messages says "AB".
        for (const DbcMessage& msg : read.database->messages)
            if (msg.j1939)
                got += QString::fromStdString(msg.name);
        QCOMPARE(got, marked);
    }

    void findsJ1939GroupByPgn()
    {
        DbcReadResult read = readDbcFile(DBC_DATA "/j1939.dbc");
        QVERIFY2(read.database, read.error.message.c_str());
        DbcDecoder decoder;
        // The database is moved out of the result to avoid a copy, so read is not const here and
        // its database must not be used afterwards.
        decoder.setDatabases({std::make_shared<const DbcDatabase>(std::move(*read.database))});
        // Looks up extended identifiers only. An empty string stands for "no message", so a miss
        // can be compared like any other result.
        const auto name = [&](uint32_t id) {
            const DbcMessage* msg = decoder.find(id, true);
            return msg ? QString::fromStdString(msg->name) : QString();
        };
        // A 29-bit J1939 identifier holds priority, data page, two group bytes and the source
        // address in its lowest byte. In 0CF004FE the upper group byte is F0; from F0 upwards the
        // lower byte, 04, belongs to the group number too, giving F004.
        QCOMPARE(name(0x0CF004FE), QString("EEC1"));
        QCOMPARE(name(0x0CF00400), QString("EEC1"));   // another source
        // 18 instead of 0C in the top byte changes the priority from 3 to 6, and 17 is another
        // source. Neither is part of the group number, which is still F004.
        QCOMPARE(name(0x18F00417), QString("EEC1"));   // another priority
        QCOMPARE(name(0x18FEF100), QString("CCVS1"));
        // The upper group byte is 00, below F0, so the next byte, 2A, is a destination address and
        // is left out of the group number. Matching on it would tie the message to a single
        // receiver.
        QCOMPARE(name(0x0C002A17), QString("TSC1"));   // another destination too
        // The top byte 0D has bit 24 set, the data page, which is part of the group number: this
        // is 1F004, not F004.
        QCOMPARE(name(0x0DF00400), QString());         // data page 1 is another group
        // This identifier differs from Plain's 00100123 only in the lowest byte. Were Plain
        // matched as a J1939 group, that byte would pass for a source address and the lookup would
        // wrongly succeed.
        QCOMPARE(name(0x00100124), QString());         // not J1939: exact identifier only
        QCOMPARE(name(0x00100123), QString("Plain"));
        QVERIFY(!decoder.find(0x7FF, false));
        // 65265 is hex FEF1, the group number inside 18FEF100 above.
        QCOMPARE(decoder.findPgn(65265)->name, std::string("CCVS1"));
        QVERIFY(!decoder.findPgn(0x100));
        // Source address 33 is not the one in the file, so decode has to go through the group
        // lookup as well. The last two bytes, 40 1F, are 1F40 or 8000 in little-endian order, and
        // 8000 × 0.125 is the expected 1000.
        const auto values = decoder.decode(0x18F00433, true, reinterpret_cast<const uint8_t*>("\x00\x7D\x00\x40\x1F"), 5);
        QCOMPARE(values.size(), size_t{2});
        QCOMPARE(values[0].physical, 1000.0);
    }

    void skipsUnknownSections()
    {
        // The reader has to find its place again after each section it doesn't keep. The hardest
        // cases are the keywords listed under NS_, which must not start sections, and the SGTYPE_
        // line with no semicolon, after which BO_ must still be seen. VAL_ and CM_ also appear
        // here with an environment variable in place of a message number.
        const DbcReadResult read = readDbc("VERSION \"\"\n\nNS_ :\n\tNS_DESC_\n\tCM_\n\tBA_DEF_\n\nBS_:\n\nBU_: A B\n"
                                           "BA_DEF_ BO_ \"Cycle\" INT 0 100;\nEV_ V: 0 [0|1] \"\" 0 1 DUMMY_NODE_VECTOR0 A;\n"
                                           "ENVVAR_DATA_ V: 4;\nSGTYPE_ odd stuff without an end\n"
                                           "BO_ 2 M: 1 A\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" B\n"
                                           "SIG_GROUP_ 2 G 1 : S;\nVAL_ V 0 \"zero\" ;\nCM_ EV_ V \"env\";\n");
        QVERIFY2(read.database, read.error.message.c_str());
        QCOMPARE(read.database->messages.size(), size_t{1});
        QCOMPARE(read.database->messages[0].signalList.size(), size_t{1});
    }

    // Lines and columns count from 1, and the column is that of the token that cannot be accepted.
    // In the first row this is the 8 standing where the colon was due, column 9. Changing the
    // spacing of a text shifts its expected column.
    void reportsFirstError_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("message");

        const QString msg = "BO_ 1 M: 8 X\n";
        QTest::newRow("missing colon") << "BO_ 1 M 8 X\n" << 1 << 9 << "expected ':'";
        QTest::newRow("signal outside message") << " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n" << 1 << 2 << "signal outside a message";
        QTest::newRow("bad byte order") << msg + " SG_ S : 0|8@2+ (1,0) [0|0] \"\" X\n" << 2 << 14 << "number out of range";
        QTest::newRow("missing sign") << msg + " SG_ S : 0|8@1 (1,0) [0|0] \"\" X\n" << 2 << 16 << "expected '+' or '-'";
        // Zero is a readable number and fails the length check after it; 65 in the next row is
        // already refused while the number is read, hence the different message at the same
        // column.
        QTest::newRow("zero length") << msg + " SG_ S : 0|0@1+ (1,0) [0|0] \"\" X\n" << 2 << 12 << "signal length must be 1 to 64";
        QTest::newRow("too long") << msg + " SG_ S : 0|65@1+ (1,0) [0|0] \"\" X\n" << 2 << 12 << "number out of range";
        // Bits 510 to 517 pass the end of 64 bytes, bit 511. This limit is an error whatever the
        // message's declared size; running past the declared size only gives a warning.
        QTest::newRow("beyond 64 bytes") << msg + " SG_ S : 510|8@1+ (1,0) [0|0] \"\" X\n" << 2 << 10 << "signal lies beyond 64 bytes";
        // The position is that of the opening quote, not of the line end where the search for the
        // closing one gave up.
        QTest::newRow("unterminated unit") << msg + " SG_ S : 0|8@1+ (1,0) [0|0] \"rpm X\n" << 2 << 29 << "unterminated string";
        QTest::newRow("huge factor") << msg + " SG_ S : 0|8@1+ (1e999,0) [0|0] \"\" X\n" << 2 << 18 << "number out of range";
        QTest::newRow("duplicate signal") << msg + " SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ S : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                          << 3 << 6 << "signal defined twice in one message";
        QTest::newRow("duplicate identifier") << msg + "BO_ 1 N: 8 X\n" << 2 << 5 << "identifier defined twice";
        QTest::newRow("standard id too big") << "BO_ 2048 M: 8 X\n" << 1 << 5 << "standard identifier above 7FF";
        // A multiplexor may follow further down in the message, so this can only be judged once
        // its signals are known. The error still points back at the m1 mark.
        QTest::newRow("muxed without multiplexor") << msg + " SG_ S m1 : 0|8@1+ (1,0) [0|0] \"\" X\n" << 2 << 8
                                                   << "multiplexed signal without a multiplexor";
        QTest::newRow("two multiplexors") << msg + " SG_ A M : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ B M : 8|8@1+ (1,0) [0|0] \"\" X\n"
                                          << 3 << 8 << "only simple multiplexing is supported";
        QTest::newRow("float of 16 bits") << msg + " SG_ S : 0|16@1+ (1,0) [0|0] \"\" X\nSIG_VALTYPE_ 1 S : 1;\n" << 3 << 20
                                          << "a float signal needs 32 bits";
        QTest::newRow("value without text") << msg + "VAL_ 1 S 0 \"a\" 1 ;\n" << 2 << 18 << "expected a quoted text";
        // The hex escape ends at the space. A hex digit directly behind \x01 would be taken as
        // part of the character.
        QTest::newRow("control character") << QString("BO_ 1 M:\x01 8 X\n") << 1 << 9 << "unexpected character";
        QTest::newRow("number as keyword") << msg + "12 34;\n" << 2 << 1 << "expected a keyword";
        QTest::newRow("comment without end") << "CM_ \"text\"\n" << 2 << 1 << "expected ';'";
    }

    void reportsFirstError()
    {
        QFETCH(QString, text);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(QString, message);
        const DbcReadResult read = readDbc(text.toStdString());
        // A malformed text yields no database at all, not the part read before the error.
        QVERIFY(!read.database);
        QCOMPARE(QString::fromStdString(read.error.message), message);
        QCOMPARE(read.error.line, line);
        QCOMPARE(read.error.column, column);
    }

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Speed's comment runs over two of these lines, so the line end under test also occurs
        // inside a quoted string. Its semicolon is on the second one.
        const QByteArray lines[] = {"VERSION \"1\"", "BS_:", "BU_: Engine Dash", "BO_ 256 EngineData: 8 Engine",
                                    " SG_ Speed : 0|16@1+ (0.25,0) [0|16383.75] \"rpm\" Dash",
                                    "CM_ SG_ 256 Speed \"Crankshaft speed,", "in two lines\";",
                                    "BO_ 257 Other: 2 Dash", " SG_ Flag : 8|1@1+ (1,0) [0|1] \"\" Engine"};
        // Every ending is tried with and without a UTF-8 byte order mark, six rows in all. newRow
        // copies its tag, so the temporary string behind qPrintable may go away.
        for (const auto& [name, end] : {std::pair{"LF", "\n"}, std::pair{"CR LF", "\r\n"}, std::pair{"CR", "\r"}}) {
            QByteArray text;
            for (const QByteArray& line : lines)
                text += line + end;
            QTest::newRow(name) << text;
            QTest::newRow(qPrintable(QString(name) + " after a byte order mark")) << "\xEF\xBB\xBF" + text;
        }
    }

    void lineEnds()
    {
        QFETCH(QByteArray, text);
        const DbcReadResult read = readDbc(text.toStdString());
        QVERIFY2(read.database, read.error.message.c_str());
        QCOMPARE(read.database->messages.size(), size_t{2});
        const DbcMessage& engine = read.database->messages[0];
        QCOMPARE(engine.transmitter, std::string("Engine"));
        QCOMPARE(engine.signalList.size(), size_t{1});
        QCOMPARE(engine.signalList[0].receivers, std::vector<std::string>{"Dash"});
        // Only the two ends of the comment are compared, which leaves open how the line end
        // between them is stored.
        QVERIFY(engine.signalList[0].comment.starts_with("Crankshaft speed,"));
        QVERIFY(engine.signalList[0].comment.ends_with("in two lines"));
        QCOMPARE(read.database->messages[1].signalList.size(), size_t{1});
        QVERIFY(read.warnings.empty());
    }

    void errorLineWithCrEnds()
    {
        // Lines are counted at lone CRs too, so an error says where it is.
        const DbcReadResult read = readDbc("BO_ 1 M: 8 X\r SG_ S : 0|8@2+ (1,0) [0|0] \"\" X\r");
        QVERIFY(!read.database);
        // Same position as the "bad byte order" row, which uses LF: the kind of line end makes no
        // difference to line or column.
        QCOMPARE(read.error.line, 2);
        QCOMPARE(read.error.column, 14);
    }

    void warnsOfSignalsBeyondTheirMessage_data()
    {
        QTest::addColumn<QString>("signalLines");
        QTest::addColumn<QStringList>("named");  // in the one warning; empty: no warning
        const QString msg = "BO_ 1 M: 8 X\n";
        // B takes the last bit of its 8 bytes, and C covers bits 500 to 511, the last of 64 bytes.
        // Both end exactly on the limit and must not be reported.
        QTest::newRow("all fit") << msg + " SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ B : 63|1@1+ (1,0) [0|0] \"\" X\n"
                                         "BO_ 2 FD: 64 X\n SG_ C : 500|12@1+ (1,0) [0|0] \"\" X\n"
                                 << QStringList{};
        QTest::newRow("start bit 64 of 8 bytes")
            << msg + " SG_ A : 0|8@1+ (1,0) [0|0] \"\" X\n SG_ Past : 64|8@1+ (1,0) [0|0] \"\" X\n"
            << QStringList{"M.Past"};
        QTest::newRow("start bit 500 of 8 bytes") << msg + " SG_ Far : 500|4@1+ (1,0) [0|0] \"\" X\n"
                                                  << QStringList{"M.Far"};
        // The start bit lies inside the message, but 60 + 8 = 68 passes its 64 bits, so checking
        // the start alone would miss this one.
        QTest::newRow("crossing the end") << msg + " SG_ Across : 60|8@1+ (1,0) [0|0] \"\" X\n" << QStringList{"M.Across"};
        // A Motorola signal starting at bit 7 runs down to bit 0 and then into the next byte.
        // Eight bits therefore fill the single byte of this message, while sixteen need a second
        // one.
        QTest::newRow("motorola running past a short message")
            << "BO_ 3 Short: 1 X\n SG_ Fits : 7|8@0+ (1,0) [0|0] \"\" X\n SG_ Runs : 7|16@0+ (1,0) [0|0] \"\" X\n"
            << QStringList{"Short.Runs"};
        // A message of 0 bytes has room for no signal, so even bit 0 is past its end. Signals of
        // different messages are gathered into the same warning.
        QTest::newRow("several messages, one warning")
            << msg + " SG_ P : 64|8@1+ (1,0) [0|0] \"\" X\nBO_ 2 Empty: 0 X\n SG_ Q : 0|1@1+ (1,0) [0|0] \"\" X\n"
            << QStringList{"M.P", "Empty.Q"};
    }

    void warnsOfSignalsBeyondTheirMessage()
    {
        QFETCH(QString, signalLines);
        QFETCH(QStringList, named);
        const DbcReadResult read = readDbc(signalLines.toStdString());
        QVERIFY2(read.database, read.error.message.c_str());
        if (named.isEmpty()) {
            QVERIFY(read.warnings.empty());
            return;
        }
        QCOMPARE(read.warnings.size(), size_t{1});
        const QString warning = QString::fromStdString(read.warnings[0]);
        // The warning opens with the number of signals. Stopping at " signal" lets the check
        // accept both singular and plural.
        QVERIFY2(warning.startsWith(QString::number(named.size()) + " signal"), qPrintable(warning));
        for (const QString& name : named)
            QVERIFY2(warning.contains(name + " ("), qPrintable(warning));
    }

    // The limits are lowered so that short texts reach them. Each text has to stay under the other
    // three, or a different message would come first: the 1001 newlines below, for instance, are
    // all empty lines.
    void boundsHostileFiles()
    {
        DbcLimits limits;
        limits.maxMessages = 3;
        limits.maxLineBytes = 100;
        limits.maxValueDescriptions = 4;
        limits.maxFileBytes = 1000;
        const std::string messages = "BO_ 1 A: 8 X\nBO_ 2 B: 8 X\nBO_ 3 C: 8 X\nBO_ 4 D: 8 X\n";
        DbcReadResult read = readDbc(messages, limits);
        QCOMPARE(read.error.message, std::string("too many messages"));
        QCOMPARE(read.error.line, 4);

        read = readDbc("BO_ 1 A: 8 X\n" + std::string(101, ' ') + "\n", limits);
        QCOMPARE(read.error.message, std::string("line too long"));
        QCOMPARE(read.error.line, 2);

        // Descriptions are counted over the whole file. Neither table exceeds 4 by itself, but 3 +
        // 2 = 5 does.
        read = readDbc("VAL_TABLE_ T 1 \"a\" 2 \"b\" 3 \"c\";\nVAL_TABLE_ U 4 \"d\" 5 \"e\";\n", limits);
        QCOMPARE(read.error.message, std::string("too many value descriptions"));

        read = readDbc(std::string(1001, '\n'), limits);
        QCOMPARE(read.error.message, std::string("file too large"));

        read = readDbcFile("/nonexistent/zentaro.dbc");
        QVERIFY(!read.database);
        QCOMPARE(read.error.line, 0);
    }
};

// Runs the slots under a QCoreApplication, without a GUI. The .moc include below is required
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDbcReader)
#include "test_dbcreader.moc"
