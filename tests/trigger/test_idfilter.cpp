// candump's identifier filters, with the examples of candump's own help.
#include "trigger/idfilter.h"

#include <QTest>

namespace {

// Builds a row with just the two flags a filter can ask about; the rest stays zero, as the filters
// here look at nothing else.
FrameRow frame(uint32_t id, bool extended, bool remote = false)
{
    FrameRow row{};
    row.id = id;
    row.flags = static_cast<uint8_t>((extended ? FRAME_EXTENDED : 0) | (remote ? FRAME_REMOTE : 0));
    return row;
}

} // namespace

// Each data function feeds the test of the same name: passes() runs frames through accepted
// filters, refused() checks texts that add() must turn down.
class TestIdFilter final : public QObject {
    Q_OBJECT

private slots:
    void passes_data();
    void passes();
    void refused_data();
    void refused();
};

void TestIdFilter::passes_data()
{
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<uint>("id");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("passes");
    // "123:7FF" lets 123 through, standard or extended, as the mask has no flag bit.
    QTest::newRow("exact") << QStringList{"123:7FF"} << 0x123u << false << false << true;
    // A frame passes "id:mask" when both agree in the bits of the mask: 124 & 7FF is 124, not 123.
    QTest::newRow("exact, other id") << QStringList{"123:7FF"} << 0x124u << false << false << false;
    QTest::newRow("exact, extended with same low bits") << QStringList{"123:7FF"} << 0x1000123u << true << false << true;
    // "400:700": 400 to 4FF.
    QTest::newRow("range start") << QStringList{"400:700"} << 0x400u << false << false << true;
    // 4FF & 700 is 400, the last identifier of the range; 500 & 700 is 500 and falls out.
    QTest::newRow("range end") << QStringList{"400:700"} << 0x4FFu << false << false << true;
    QTest::newRow("range beyond") << QStringList{"400:700"} << 0x500u << false << false << false;
    // "400~7F0": all but 400 to 40F.
    QTest::newRow("inverted inside") << QStringList{"400~7F0"} << 0x40Au << false << false << false;
    // "~" turns the result round: 410 & 7F0 is 410, not 400, so the frame passes.
    QTest::newRow("inverted outside") << QStringList{"400~7F0"} << 0x410u << false << false << true;
    // Eight digits set the extended flag; a mask with that bit asks for it.
    QTest::newRow("extended only, extended") << QStringList{"00000123:800007FF"} << 0x123u << true << false << true;
    QTest::newRow("extended only, standard") << QStringList{"00000123:800007FF"} << 0x123u << false << false << false;
    // The mask asks for the extended and the remote bit, and the three-digit identifier has
    // neither, so both flags must be clear in the frame.
    QTest::newRow("standard only") << QStringList{"123:C00007FF"} << 0x123u << false << false << true;
    QTest::newRow("standard only, remote") << QStringList{"123:C00007FF"} << 0x123u << false << true << false;
    // Compares the remote bit alone, so the identifier 7 and the extended flag make no difference.
    QTest::newRow("remote frames") << QStringList{"40000000:40000000"} << 0x7u << true << true << true;
    // Any of several; with "j" every one.
    QTest::newRow("any of two") << QStringList{"100:7FF", "200:7FF"} << 0x200u << false << false << true;
    QTest::newRow("any of two, comma") << QStringList{"100:7FF,200:7FF"} << 0x300u << false << false << false;
    // 123 & 700 is 100, and 123 differs from 1F0, so the plain and the inverted filter both hold.
    QTest::newRow("joined, both") << QStringList{"j,100:700,1F0~7FF"} << 0x123u << false << false << true;
    // The "j" comes in a text of its own, after the first filter, and still binds the whole set.
    // Without it 100:700 alone would let 123 through.
    QTest::newRow("joined, one fails") << QStringList{"100:700", "j", "123~7FF"} << 0x123u << false << false << false;
    // A zero mask leaves no bit to compare, so even the highest 29-bit identifier passes.
    QTest::newRow("mask 0 lets all") << QStringList{"0:0"} << 0x1FFFFFFFu << true << false << true;
    QTest::newRow("no filter lets all") << QStringList{} << 0x5u << false << false << true;
}

void TestIdFilter::passes()
{
    QFETCH(QStringList, filters);
    QFETCH(uint, id);
    QFETCH(bool, extended);
    QFETCH(bool, remote);
    QFETCH(bool, passes);
    // All texts of a row go into one set, one add() after another, so a row can also test what
    // carries over between calls.
    IdFilterSet set;
    for (const QString& text : filters) {
        std::string error;
        QVERIFY2(set.add(text.toStdString(), error), error.c_str());
    }
    QCOMPARE(set.passes(frame(id, extended, remote)), passes);
}

void TestIdFilter::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no separator") << "123";
    QTest::newRow("no mask") << "123:";
    QTest::newRow("no id") << ":7FF";
    QTest::newRow("not hex") << "12G:7FF";
    // Eight hex digits fill the 32 bits of identifier and flags; a ninth has no room.
    QTest::newRow("nine digits") << "123456789:7FF";
    // The part before the comma is valid by itself. The text must still be refused as a whole,
    // without keeping that part.
    QTest::newRow("empty part") << "123:7FF,";
    // The error mask form of candump is not taken.
    QTest::newRow("error mask") << "#000000FF";
    QTest::newRow("empty") << "";
}

void TestIdFilter::refused()
{
    QFETCH(QString, text);
    IdFilterSet set;
    std::string keep;
    // Starts with one good filter so that the checks below can tell an untouched set from one that
    // was emptied or added to.
    QVERIFY(set.add("100:7FF", keep));
    // A fresh string, so that a message in it can only come from the refused text.
    std::string error;
    QVERIFY(!set.add(text.toStdString(), error));
    QVERIFY(!error.empty());
    // A refused text leaves the set as it was.
    QCOMPARE(set.filters().size(), size_t(1));
    // 101 differs from 100 under the mask 7FF. It would pass if the set had been emptied, since a
    // set without filters lets everything through.
    QVERIFY(!set.passes(frame(0x101, false)));
}

QTEST_APPLESS_MAIN(TestIdFilter)
#include "test_idfilter.moc"
