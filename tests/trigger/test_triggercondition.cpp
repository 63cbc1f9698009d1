// Trigger conditions: frames by identifier, mask and data with wildcards, and DBC
// signals compared with a value; then the texts that are no condition.
#include "dbc/dbcreader.h"
#include "trigger/triggercondition.h"

#include <QTest>

namespace {

// The length is taken from the byte array, but at most eight bytes are copied, so test data should
// not be longer than that. A remote row keeps the bytes it is given, which lets a test show that
// they are ignored.
FrameRow frame(uint32_t id, bool extended, QByteArray data, bool remote = false)
{
    FrameRow row{};
    row.id = id;
    row.flags = static_cast<uint8_t>((extended ? FRAME_EXTENDED : 0) | (remote ? FRAME_REMOTE : 0));
    row.dlc = static_cast<uint8_t>(data.size());
    for (int i = 0; i < data.size() && i < 8; ++i)
        row.data[i] = static_cast<uint8_t>(data[i]);
    return row;
}

} // namespace

// The tables give conditions as text. matches() parses each and tries it on one frame, and
// refused() checks the beginning of the error for texts that must not parse.
class TestTriggerCondition final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matches_data();
    void matches();
    void refused_data();
    void refused();

private:
    // Filled once by initTestCase() and handed to parseCondition() by pointer; it outlives every
    // condition parsed in the tests.
    DbcDecoder m_decoder;
};

// QTest calls this once before the other tests and skips them if it fails. The tables rely on this
// database for the names EngineSpeed, CoolantTemp, Gear and PageA1 and for their layout.
void TestTriggerCondition::initTestCase()
{
    DbcReadResult read = readDbcFile(DBC_FILE);
    // Must come before the move below, which takes the database out of the result.
    QVERIFY2(read.database, read.error.message.c_str());
    m_decoder.setDatabases({std::make_shared<const DbcDatabase>(std::move(*read.database))});
}

void TestTriggerCondition::matches_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("matches");
    const QByteArray none;
    QTest::newRow("id") << "123" << 0x123u << false << QByteArray("\x01", 1) << false << true;
    QTest::newRow("id, other") << "123" << 0x124u << false << none << false << false;
    // An identifier alone says nothing about the kind of frame, so data and remote frames both
    // match.
    QTest::newRow("id, remote frame too") << "123" << 0x123u << false << none << true << true;
    // Three digits mean a standard identifier and nothing else, unlike the candump filters, where
    // the same digits also let an extended frame through.
    QTest::newRow("standard id, extended frame") << "123" << 0x123u << true << none << false << false;
    QTest::newRow("eight digits, extended") << "00000123" << 0x123u << true << none << false << true;
    // The leading zeros count: eight digits ask for an extended frame even though 123 would fit a
    // standard one.
    QTest::newRow("eight digits, standard frame") << "00000123" << 0x123u << false << none << false << false;
    QTest::newRow("above 7FF is extended") << "18FEF100" << 0x18FEF100u << true << none << false << true;
    QTest::newRow("lower case") << "7df" << 0x7DFu << false << none << false << true;
    QTest::newRow("mask") << "400:700" << 0x4ABu << false << none << false << true;
    // 5AB & 700 is 500, not 400.
    QTest::newRow("mask, outside") << "400:700" << 0x5ABu << false << none << false << false;
    // The low byte is masked out, so EE in place of 00 still matches.
    QTest::newRow("extended mask") << "18FEF100:1FFFFF00" << 0x18FEF1EEu << true << none << false << true;
    // The pattern is compared from the first byte on and may be shorter than the data; the third
    // byte, 33, is not looked at.
    QTest::newRow("data") << "123#1122" << 0x123u << false << QByteArray("\x11\x22\x33", 3) << false << true;
    QTest::newRow("data, differs") << "123#1122" << 0x123u << false << QByteArray("\x11\x23", 2) << false << false;
    // The other way round fails: every byte of the pattern has to exist in the frame.
    QTest::newRow("data, too short") << "123#112233" << 0x123u << false << QByteArray("\x11\x22", 2) << false << false;
    QTest::newRow("wildcard") << "123#11??33" << 0x123u << false << QByteArray("\x11\xEE\x33", 3) << false << true;
    // A single "?" frees one hex digit. The high digit of 1F still has to be 1.
    QTest::newRow("half wildcard") << "123#1?" << 0x123u << false << QByteArray("\x1F", 1) << false << true;
    // The explicit length matters here and in the rows below: without it QByteArray would stop at
    // the first zero byte.
    QTest::newRow("dots between bytes") << "123#11.??.33" << 0x123u << false << QByteArray("\x11\x00\x33", 3) << false << true;
    QTest::newRow("spaces between bytes") << "123#11 ?? 33" << 0x123u << false << QByteArray("\x11\x00\x33", 3) << false << true;
    // The byte is present in the row and equal to the pattern, so only the remote flag can make
    // this fail.
    QTest::newRow("data, remote frame") << "123#11" << 0x123u << false << QByteArray("\x11", 1) << true << false;
    QTest::newRow("remote") << "123#R" << 0x123u << false << none << true << true;
    QTest::newRow("remote, data frame") << "123#R" << 0x123u << false << none << false << false;
    // EngineData (0x100): EngineSpeed is bits 0-15, little-endian, 0.25 rpm a bit.
    QTest::newRow("signal above") << "EngineSpeed > 3000" << 0x100u << false << QByteArray("\xE4\x2E\0\0\0\0\0\0", 8) << false << true;
    // 0x2EE0 is 12000, times 0.25 exactly 3000, so ">" must fail here and ">=" hold in the next
    // row. The row before has 0x2EE4, which is 3001.
    QTest::newRow("signal at") << "EngineSpeed > 3000" << 0x100u << false << QByteArray("\xE0\x2E\0\0\0\0\0\0", 8) << false << false;
    QTest::newRow("signal at, >=") << "EngineSpeed>=3000" << 0x100u << false << QByteArray("\xE0\x2E\0\0\0\0\0\0", 8) << false << true;
    QTest::newRow("signal ==") << "EngineSpeed == 0.25" << 0x100u << false << QByteArray("\x01\0\0\0\0\0\0\0", 8) << false << true;
    QTest::newRow("signal =") << "EngineSpeed = 0.5" << 0x100u << false << QByteArray("\x02\0\0\0\0\0\0\0", 8) << false << true;
    QTest::newRow("signal !=") << "EngineSpeed != 0" << 0x100u << false << QByteArray("\0\0\0\0\0\0\0\0", 8) << false << false;
    // Raw 3 is 0.75: below 1 here, but above the 0.5 of the next row.
    QTest::newRow("signal <") << "EngineSpeed < 1" << 0x100u << false << QByteArray("\x03\0\0\0\0\0\0\0", 8) << false << true;
    QTest::newRow("signal <=") << "EngineSpeed <= 0.5" << 0x100u << false << QByteArray("\x03\0\0\0\0\0\0\0", 8) << false << false;
    // CoolantTemp: bits 16-23 signed, offset -40.
    QTest::newRow("signed with offset") << "CoolantTemp < -100" << 0x100u << false << QByteArray("\0\0\x80\0\0\0\0\0", 8) << false << true;
    QTest::newRow("message and signal") << "EngineData.EngineSpeed > 0" << 0x100u << false << QByteArray("\x01\0\0\0\0\0\0\0", 8) << false << true;
    // The bytes would give 0.25, which is above 0; the identifier alone rules the frame out.
    QTest::newRow("signal, other id") << "EngineSpeed > 0" << 0x101u << false << QByteArray("\x01\0\0\0\0\0\0\0", 8) << false << false;
    // One byte of the two the signal needs. Filling up with a zero would give 0.25 and a match, so
    // a signal that does not fit the frame must count as absent.
    QTest::newRow("signal, short frame") << "EngineSpeed > 0" << 0x100u << false << QByteArray("\x01", 1) << false << false;
    // An unsigned speed is never below 0, so the comparison would hold for any value; it fails
    // because a remote frame has none.
    QTest::newRow("signal, remote frame") << "EngineSpeed >= 0" << 0x100u << false << QByteArray() << true << false;
    // Gear: bits 37-39, described by the Gear table: 1 "Reverse".
    QTest::newRow("value description") << "Gear == Reverse" << 0x100u << false << QByteArray("\0\0\0\0\x20\0\0\0", 8) << false << true;
    // 0x20 in byte 4 sets bit 37, the lowest of Gear, so the raw value is 1 and equals "Reverse"
    // with or without the quotes.
    QTest::newRow("value description quoted") << "Gear != \"Reverse\"" << 0x100u << false << QByteArray("\0\0\0\0\x20\0\0\0", 8) << false << false;
    // Muxed (0x3E8): PageA1 (bits 16-31) only when the selector is 0.
    QTest::newRow("multiplexed, page shown") << "PageA1 == 258" << 0x3E8u << false << QByteArray("\0\0\x02\x01\0\0\0\0", 8) << false << true;
    // The same bytes as in the row before, where they read as 0x0102 = 258, but with selector 1
    // PageA1 is not in the frame and nothing is compared.
    QTest::newRow("multiplexed, other page") << "PageA1 == 258" << 0x3E8u << false << QByteArray("\x01\0\x02\x01\0\0\0\0", 8) << false << false;
}

void TestTriggerCondition::matches()
{
    QFETCH(QString, condition);
    QFETCH(uint, id);
    QFETCH(bool, extended);
    QFETCH(QByteArray, data);
    QFETCH(bool, remote);
    QFETCH(bool, matches);
    const ConditionResult parsed = parseCondition(condition.toStdString(), &m_decoder);
    QVERIFY2(parsed.condition, parsed.error.c_str());
    QCOMPARE(parsed.condition->matches(frame(id, extended, data, remote)), matches);
    // The condition gives back its text as typed: "7df" stays in lower case and inner spaces
    // remain.
    QCOMPARE(QString::fromStdString(parsed.condition->text()), condition.trimmed());
}

// The error column holds just the beginning of the message, as refused() compares with startsWith.
void TestTriggerCondition::refused_data()
{
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("withDbc");
    QTest::addColumn<QString>("error");
    QTest::newRow("empty") << "  " << true << "empty condition";
    QTest::newRow("not hex") << "12G" << true << "'12G' is no identifier";
    QTest::newRow("nine digits") << "123456789" << true << "'123456789' is no identifier";
    // Eight valid hex digits, but one more than the largest 29-bit identifier, so the message
    // differs from that for a malformed one.
    QTest::newRow("above 29 bits") << "20000000" << true << "identifier 20000000 is above 1FFFFFFF";
    QTest::newRow("bad mask") << "123:" << true << "'' is no mask";
    QTest::newRow("no data") << "123#" << true << "no data bytes after '#'";
    // Three digits make one byte and a single digit left over.
    QTest::newRow("half a byte") << "123#112" << true << "The data pattern ends in half a byte.";
    QTest::newRow("nine bytes") << "123#112233445566778899" << true << "The data pattern has more than eight bytes.";
    QTest::newRow("bad data") << "123#1x" << true << "The data pattern takes hex digits and ?? only.";
    // The one row parsed without a decoder: the name cannot be looked up, so the text is refused
    // even though the same condition parses with the database.
    QTest::newRow("signal without dbc") << "EngineSpeed > 3000" << false << "a signal condition needs a database";
    QTest::newRow("unknown signal") << "Warp > 9" << true << "no signal Warp in the database";
    // EngineSpeed exists, but in EngineData; a message name in front limits the search to that
    // message.
    QTest::newRow("signal in another message") << "Muxed.EngineSpeed > 1" << true << "no signal Muxed.EngineSpeed";
    QTest::newRow("no value") << "EngineSpeed >" << true << "no value after >";
    QTest::newRow("no name") << "> 5" << true << "no signal before >";
    // The right side may be a number or a value description of the signal, and "fast" is neither.
    QTest::newRow("bad value") << "EngineSpeed > fast" << true << "'fast' is neither a number nor a value";
    // "!" counts only as part of "!=".
    QTest::newRow("bad operator") << "EngineSpeed ! 5" << true << "'!' is no comparison";
}

void TestTriggerCondition::refused()
{
    QFETCH(QString, condition);
    QFETCH(bool, withDbc);
    QFETCH(QString, error);
    const ConditionResult parsed = parseCondition(condition.toStdString(), withDbc ? &m_decoder : nullptr);
    QVERIFY(!parsed.condition);
    // On failure this prints the message that really came.
    QVERIFY2(QString::fromStdString(parsed.error).startsWith(error), parsed.error.c_str());
}

QTEST_APPLESS_MAIN(TestTriggerCondition)
#include "test_triggercondition.moc"
