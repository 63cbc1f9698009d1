// Message rows by signal through the periodic scheduler on a fake clock: each frame
// carries the generators' values at its deadline, counters without gaps even when
// deadlines are skipped, the checksum over the finished bytes; and every way a row is
// refused before it sends anything.
#include "dbc/dbcdecoder.h"
#include "dbc/dbcreader.h"
#include "dbc/messagechecksum.h"
#include "sending/periodicscheduler.h"
#include "sending/signalmessagerow.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <numbers>

// Allows a test data column to carry a function. It names the full type because the alias Edit is
// only declared further down; both are the same type.
Q_DECLARE_METATYPE(std::function<void(SignalRowSpec&)>)

namespace {

using Edit = std::function<void(SignalRowSpec&)>;

std::shared_ptr<const DbcDatabase> database()
{
    // Read once, on the first call, and kept until the program ends. The references and pointers
    // into the database that the tests hold rely on that.
    static const std::shared_ptr<const DbcDatabase> db = [] {
        DbcReadResult read = readDbcFile(DATA_DIR "/signalrows.dbc");
        // Without the database no test here means anything, so the whole program stops with the
        // reader's message.
        if (!read.database)
            qFatal("signalrows.dbc: %s", read.error.message.c_str());
        return std::make_shared<const DbcDatabase>(std::move(*read.database));
    }();
    return db;
}

const DbcMessage& message(const char* name)
{
    // The shared pointer returned by database() is a temporary; the messages outlive it because
    // the static copy inside database() owns them too. An unknown name ends the program, so
    // callers need not check.
    for (const DbcMessage& m : database()->messages)
        if (m.name == name)
            return m;
    qFatal("no message %s", name);
}

// The defaults fit a counter from 0 as well as a wave with a period of one second.
SignalSetting setting(const char* signal, GeneratorKind kind, double minimum = 0, double maximum = 1, double periodMs = 1000)
{
    SignalSetting s;
    s.signal = signal;
    s.generator.kind = kind;
    s.generator.minimum = minimum;
    s.generator.maximum = maximum;
    s.generator.periodMs = periodMs;
    return s;
}

SignalSetting constant(const char* signal, double value, const char* name = "")
{
    SignalSetting s;
    s.signal = signal;
    s.generator.value = value;
    // A value name, when given, decides over the number: "D" for Gear sends raw 3 although the
    // value beside it is 0.
    s.generator.valueName = name;
    return s;
}

// Every signal of Drive moving, its CRC with a two-byte data ID in front.
SignalRowSpec driveRow()
{
    SignalRowSpec spec;
    spec.message = "Drive";
    // The order matters: the rows of refused_data() change these settings by index, with 1 for
    // Gear, 2 for Temp, 3 for Torque and 4 for Counter.
    spec.settings = {setting("Speed", GeneratorKind::Sine, 0, 200, 1000), constant("Gear", 0, "D"),
                     constant("Temp", 25.5), setting("Torque", GeneratorKind::Triangle, -500, 500, 200),
                     setting("Counter", GeneratorKind::Counter), setting("Flag", GeneratorKind::Toggle, 0, 1)};
    spec.checksum.signal = "Crc";
    spec.checksum.spec.kind = ChecksumKind::Crc8Autosar;
    spec.checksum.spec.dataIdBytes = 2;
    spec.checksum.spec.dataId = 0x0123;
    return spec;
}

// Keyed by signal name. Signals not in the frame's page are missing from the map, but operator[]
// would quietly add an empty entry, so absence has to be checked with count().
std::map<std::string, DecodedSignal> decode(const CanFrame& frame)
{
    DbcDecoder decoder;
    decoder.setDatabases({database()});
    std::map<std::string, DecodedSignal> out;
    for (const DecodedSignal& v : decoder.decode(frame.id, frame.extended(), frame.data, frame.dlc))
        out[v.signal->name] = v;
    return out;
}

// A frame with the deadline it was made for, which can lie before the poll that fetched it.
struct Sent {
    CanFrame frame;
    int64_t dueUs;
};

// The frames of one row started at 0, polled at the given times.
std::vector<Sent> run(const std::shared_ptr<const SignalMessageRow>& row, int64_t periodUs, const std::vector<int64_t>& polls)
{
    PeriodicScheduler scheduler;
    std::vector<int64_t> dues;
    // The deadlines come only through the observer, so it is set before the row starts. Its second
    // argument is the deadline, not the time of the poll.
    scheduler.setObserver([&dues](uint64_t, int64_t dueUs, int64_t, int64_t) { dues.push_back(dueUs); });
    PeriodicRow settings;
    settings.periodUs = periodUs;
    settings.maker = row;
    scheduler.start(1, settings, 0);
    // takeDue() appends, so frames of all polls gather here in order.
    std::vector<DueFrame> out;
    for (const int64_t now : polls)
        scheduler.takeDue(now, 0, out);
    std::vector<Sent> sent;
    // Pairs by position: the observer reports one deadline for each frame handed out, in the same
    // order.
    for (size_t i = 0; i < out.size(); ++i)
        sent.push_back({out[i].frame, dues[i]});
    return sent;
}

} // namespace

// Most tests bind a specification to a message of the test database and then decode the frames
// made from it, so bit positions and scaling are checked together with the values. The refusing
// tests expect no row and an exact error text.
class TestSignalMessageRow : public QObject {
    Q_OBJECT

private slots:
    void framesFollowTheGenerators()
    {
        const auto bound = SignalMessageRow::bind(driveRow(), database(), message("Drive"));
        QVERIFY2(bound.row, bound.error.c_str());
        std::vector<int64_t> polls;
        // Both ends count, so there are 201 deadlines from 0 to 2 s. The late poll costs the three
        // at 510, 520 and 530 ms, which leaves 198 frames.
        for (int64_t t = 0; t <= 2'000'000; t += 10'000) {
            if (t > 500'000 && t <= 530'000)
                continue;
            // The poll due at 500 ms happens at 537 ms. It sends the 500 ms frame, late, and the
            // next one follows at 540 ms.
            polls.push_back(t == 500'000 ? 537'000 : t);  // one poll late: 510..530 ms are skipped
        }
        const std::vector<Sent> sent = run(bound.row, 10'000, polls);
        QCOMPARE(sent.size(), size_t(198));

        const Crc8 autosar(CRC8_AUTOSAR);
        for (size_t i = 0; i < sent.size(); ++i) {
            const CanFrame& f = sent[i].frame;
            // Expected values are worked out from the deadline: frame 50 must carry the values of
            // 0.500 s although it was fetched at 0.537 s.
            const double t = double(sent[i].dueUs) / 1e6;
            const QString where = QString("frame %1 at %2 s").arg(i).arg(t);
            QCOMPARE(f.id, 291u);
            QCOMPARE(f.dlc, uint8_t(8));
            QVERIFY(!f.extended());
            auto v = decode(f);
            const double speed = 100 + 100 * std::sin(2 * std::numbers::pi * t);
            // A signal travels as a whole raw number, so the decoded value may be off by the
            // rounding to its resolution; the 1e-9 covers floating-point noise on top.
            QVERIFY2(std::fabs(v["Speed"].physical - speed) <= 0.005 + 1e-9, qPrintable(where));
            QCOMPARE(v["Gear"].raw, int64_t(3));
            QCOMPARE(v["Temp"].physical, 25.5);
            // p is the position within the 200 ms period. At t = 0.05 s it is 0.25 and the torque
            // -500 + 2000 * 0.25 = 0; from 0.5 on the line falls again.
            const double p = std::fmod(t / 0.2, 1.0);
            const double torque = p < 0.5 ? -500 + 2000 * p : 500 - 2000 * (p - 0.5);
            QVERIFY2(std::fabs(v["Torque"].physical - torque) <= 0.125 + 1e-9, qPrintable(where));
            // Frames, not deadlines: no gap where deadlines were skipped.
            QCOMPARE(v["Counter"].raw, int64_t(i % 16));
            QCOMPARE(v["Flag"].raw, int64_t(i % 2));
            // The data ID 0x0123 goes in front with its low byte first, followed by the seven
            // bytes before the CRC. As it covers their final content, the CRC has to be computed
            // after all other signals are placed.
            const uint8_t input[9] = {0x23, 0x01, f.data[0], f.data[1], f.data[2], f.data[3], f.data[4], f.data[5], f.data[6]};
            QCOMPARE(int(f.data[7]), int(autosar.compute(input)));
        }
        QCOMPARE(sent[50].dueUs, int64_t(500'000));
        QCOMPARE(sent[51].dueUs, int64_t(540'000));
    }

    void multiplexedPage()
    {
        SignalRowSpec spec;
        spec.message = "Pages";
        spec.muxValue = 1;
        spec.settings = {constant("Level", 999),  // page 0: kept, not sent
                         setting("Pressure", GeneratorKind::Ramp, -100, 100, 1000), setting("Ratio", GeneratorKind::Sine, -1.5, 1.5),
                         setting("Alive", GeneratorKind::Counter, 1, 0)};
        spec.settings.back().generator.step = 2;
        spec.settings.back().generator.wrapAt = 9;
        spec.checksum.signal = "Sum";
        spec.checksum.spec.kind = ChecksumKind::Sum;
        const auto bound = SignalMessageRow::bind(spec, database(), message("Pages"));
        QVERIFY2(bound.row, bound.error.c_str());
        for (int i = 0; i < 12; ++i) {
            const int64_t elapsed = i * 250'000;
            // Asks the row directly, without the scheduler: the first argument is the time since
            // the start in microseconds, the second the number of the frame. The two are
            // independent.
            const CanFrame f = bound.row->frameAt(elapsed, uint64_t(i));
            QVERIFY(f.extended());
            QCOMPARE(f.id, 0x18FF1000u);
            auto v = decode(f);
            QVERIFY(!v.count("Level"));
            QCOMPARE(v["Page"].raw, int64_t(1));
            const double t = double(elapsed) / 1e6;
            // The ramp covers 200 in one second: -100 at 0, -50 at 250 ms, and back to -100 at 1
            // s.
            QVERIFY(std::fabs(v["Pressure"].physical - (-100 + 200 * std::fmod(t, 1.0))) <= 0.005 + 1e-9);
            QVERIFY(std::fabs(v["Ratio"].physical - 1.5 * std::sin(2 * std::numbers::pi * t)) <= 1e-6);
            QCOMPARE(v["Alive"].raw, int64_t(1 + (i % 5) * 2));  // 1 3 5 7 9
            // Over every byte the sum does not touch: its own byte, shared with Alive, is out.
            unsigned sum = 0;
            for (int b = 0; b < 7; ++b)
                sum += f.data[b];
            // The signal takes only the low four bits of the sum: a total of 0x1A3 would be sent
            // as 3.
            QCOMPARE(v["Sum"].raw, int64_t(sum & 0x0F));
        }
    }

    // A value the signal cannot carry is refused, or clamped when the setting says so.
    void clampsOnlyWhenAsked()
    {
        SignalRowSpec spec;
        spec.message = "Drive";
        // The sine's highest value, 300, is compared with the signal's 250 while binding. The row
        // is therefore refused at once, not when the wave first gets there.
        spec.settings = {setting("Speed", GeneratorKind::Sine, 0, 300, 1000)};
        auto bound = SignalMessageRow::bind(spec, database(), message("Drive"));
        QVERIFY(!bound.row);
        QCOMPARE(bound.error, std::string("Speed: 300 km/h is above the maximum 250 km/h"));
        spec.settings[0].generator.clamp = true;
        bound = SignalMessageRow::bind(spec, database(), message("Drive"));
        QVERIFY2(bound.row, bound.error.c_str());
        // A quarter of the period is the peak: 300, cut to 250. At time 0 the middle value 150 is
        // within range, and clamping leaves it alone.
        QCOMPARE(decode(bound.row->frameAt(250'000, 0))["Speed"].physical, 250.0);
        QCOMPARE(decode(bound.row->frameAt(0, 0))["Speed"].physical, 150.0);
    }

    void refused_data()
    {
        // Each edit breaks one thing in an otherwise working row. The lambdas are wrapped in Edit
        // explicitly because Qt Test needs the column's exact type.
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("error");
        QTest::newRow("another message") << Edit([](SignalRowSpec& s) { s.message = "Nothing"; }) << "the row sends Nothing, not Drive";
        QTest::newRow("unknown signal") << Edit([](SignalRowSpec& s) { s.settings.push_back(constant("Rpm", 1)); })
                                        << "Rpm: no such signal in Drive";
        QTest::newRow("signal given twice") << Edit([](SignalRowSpec& s) { s.settings.push_back(constant("Temp", 1)); })
                                            << "Temp: given twice";
        QTest::newRow("checksum given a value") << Edit([](SignalRowSpec& s) { s.settings.push_back(constant("Crc", 1)); })
                                                << "Crc: is the row's checksum";
        QTest::newRow("unknown value name") << Edit([](SignalRowSpec& s) { s.settings[1].generator.valueName = "Drive"; })
                                            << "Gear: no value named \"Drive\"";
        QTest::newRow("constant below the minimum") << Edit([](SignalRowSpec& s) { s.settings[2].generator.value = -41; })
                                                    << "Temp: -41 degC is below the minimum -40 degC";
        // Just one past what the signal takes, where 15 would pass. The limit is checked while
        // binding, not when the counter gets there.
        QTest::newRow("counter wrap past its bits") << Edit([](SignalRowSpec& s) { s.settings[4].generator.wrapAt = 16; })
                                                    << "Counter: 16 is above the maximum 15";
        QTest::newRow("counter that cannot run") << Edit([](SignalRowSpec& s) { s.settings[4].generator.step = 0; })
                                                 << "Counter: the counter's step must be above 0";
        // The whole range counts, not the values drawn: -600 is reported although a random run
        // might not come near it.
        QTest::newRow("random beyond the range") << Edit([](SignalRowSpec& s) {
            s.settings[3] = setting("Torque", GeneratorKind::Random, -600, 0);
        }) << "Torque: -600 Nm is below the minimum -500 Nm";
        QTest::newRow("unreadable file") << Edit([](SignalRowSpec& s) {
            s.settings[2] = setting("Temp", GeneratorKind::FromFile);
            // The name reaches the reader given in refused(), which knows hot.csv and reports any
            // other file as missing.
            s.settings[2].generator.file = "missing.csv";
        }) << "Temp: missing.csv: no such file";
        QTest::newRow("file values beyond the range") << Edit([](SignalRowSpec& s) {
            s.settings[2] = setting("Temp", GeneratorKind::FromFile);
            // Its samples are 20 and 90, and the highest is what breaks the range, before any time
            // has passed.
            s.settings[2].generator.file = "hot.csv";
        }) << "Temp: 90 degC is above the maximum 80 degC";
        QTest::newRow("unknown checksum signal") << Edit([](SignalRowSpec& s) { s.checksum.signal = "Check"; })
                                                 << "Check: no such signal in Drive";
        QTest::newRow("checksum in a short signal") << Edit([](SignalRowSpec& s) {
            // Counter's own setting is removed first; otherwise the row would be refused for
            // giving the checksum signal a value, and its size would not be what is tested.
            s.settings.erase(s.settings.begin() + 4);
            s.checksum.signal = "Counter";
        }) << "Counter: an 8-bit checksum needs at least 8 bits, it has 4";
        QTest::newRow("checksum over a signal given a value") << Edit([](SignalRowSpec& s) {
            // Starts from an empty specification, because Drive's settings name signals this
            // message does not have.
            s = SignalRowSpec{};
            s.message = "Overlap";
            s.settings = {constant("Low", 1)};
            s.checksum.signal = "Across";
            s.checksum.spec.kind = ChecksumKind::Xor;
        }) << "Across: shares bits with a signal given a value";
        QTest::newRow("two values for the same bits") << Edit([](SignalRowSpec& s) {
            s = SignalRowSpec{};
            s.message = "Overlap";
            s.settings = {constant("Low", 1), constant("Across", 2)};
        }) << "Across: shares bits with another signal given a value";
        QTest::newRow("multiplexor given a value") << Edit([](SignalRowSpec& s) {
            s = SignalRowSpec{};
            s.message = "Pages";
            // The page is chosen by muxValue alone, so even a constant for the multiplexor is
            // refused.
            s.settings = {constant("Page", 1)};
        }) << "Page: the multiplexor holds the row's multiplexor value";
        QTest::newRow("multiplexor value past its bits") << Edit([](SignalRowSpec& s) {
            s = SignalRowSpec{};
            s.message = "Pages";
            // The first value that no longer fits in two bits.
            s.muxValue = 4;
        }) << "Page: 4 is outside what its 2 bits carry (0 to 3)";
        QTest::newRow("checksum on another page") << Edit([](SignalRowSpec& s) {
            s = SignalRowSpec{};
            s.message = "Pages";
            // Level belongs to page 0, so with multiplexor value 1 there is no place for the
            // checksum in the frame.
            s.checksum.signal = "Level";
            s.muxValue = 1;
        }) << "Level: not a signal the checksum can go in with this multiplexor value";
        QTest::newRow("longer than a classic frame") << Edit([](SignalRowSpec& s) {
            s = SignalRowSpec{};
            s.message = "Long";
        }) << "Long: longer than the 8 bytes of a classic frame";
    }

    void refused()
    {
        QFETCH(Edit, edit);
        QFETCH(QString, error);
        // A fresh copy for each row, so that no edit carries over to the next.
        SignalRowSpec spec = driveRow();
        edit(spec);
        // Replaces reading from disk. Both returns must have the same type for the lambda to
        // compile, hence the spelled-out TimeValuesRead with null values and an error.
        const auto reader = [](const std::string& path) {
            if (path == "hot.csv")
                return parseTimeValues("0,20\n1,90\n");
            return TimeValuesRead{nullptr, path + ": no such file"};
        };
        // Stays at Drive when no message has the edited name; that is how the "another message"
        // row gets a specification and a message that disagree.
        const DbcMessage* target = &message("Drive");
        for (const DbcMessage& m : database()->messages)
            if (m.name == spec.message)
                target = &m;
        const auto bound = SignalMessageRow::bind(spec, database(), *target, reader);
        QVERIFY(!bound.row);
        QCOMPARE(QString::fromStdString(bound.error), error);
    }

    // By identifier, as a saved row is bound to whatever databases are loaded.
    void bindsByIdentifier()
    {
        // Same identifier and layout as Drive, but another name. The first database defining the
        // identifier decides, so the order in the list makes the difference between binding and
        // refusal.
        auto other = std::make_shared<DbcDatabase>();
        other->messages.push_back(message("Drive"));
        other->messages.back().name = "Impostor";
        QVERIFY(SignalMessageRow::bind(driveRow(), 291, false, {database(), other}).row);
        QCOMPARE(SignalMessageRow::bind(driveRow(), 291, false, {other, database()}).error,
                 std::string("0x123 is Impostor in the loaded databases, not Drive"));
        // 291 is 0x123. Standard and extended identifiers are separate even when the number is
        // equal, so the extended one is not found; the message shows it with eight digits instead
        // of three.
        QCOMPARE(SignalMessageRow::bind(driveRow(), 291, true, {database()}).error,
                 std::string("no loaded database defines 0x00000123 (Drive)"));
        QCOMPARE(SignalMessageRow::bind(driveRow(), 291, false, {}).error, std::string("no loaded database defines 0x123 (Drive)"));
    }

    void valueNamesOutsideTheRange()
    {
        SignalRowSpec spec;
        spec.message = "Drive";
        // A named value is accepted even outside the declared range, whereas generators giving
        // plain numbers beyond it are refused.
        spec.settings = {constant("Gear", 0, "SNA")};  // 7, past the declared 0..5
        const auto bound = SignalMessageRow::bind(spec, database(), message("Drive"));
        QVERIFY2(bound.row, bound.error.c_str());
        auto v = decode(bound.row->frameAt(0, 0));
        QCOMPARE(v["Gear"].raw, int64_t(7));
        QCOMPARE(v["Speed"].raw, int64_t(0));  // no setting: raw 0
        // Temp has no setting either, so it is sent as raw 0. That is 20 degC, not 0, because of
        // the signal's offset.
        QCOMPARE(v["Temp"].physical, 20.0);
    }

    // A new row sends every signal at the value nearest 0 it may take, under the
    // first multiplexor value, and binds as it stands.
    void startingRow()
    {
        SignalRowSpec drive = startingSignalRow(message("Drive"));
        QCOMPARE(drive.message, std::string("Drive"));
        // One setting for each signal, so none is left to the raw 0 that a missing setting would
        // send.
        QCOMPARE(drive.settings.size(), message("Drive").signalList.size());
        QVERIFY(drive.checksum.signal.empty());
        const auto bound = SignalMessageRow::bind(drive, database(), message("Drive"));
        QVERIFY2(bound.row, bound.error.c_str());
        auto v = decode(bound.row->frameAt(0, 0));
        QCOMPARE(v["Temp"].physical, 0.0);
        // Nearest 0 means the physical value. With raw 0 at 20 degC, reaching 0 degC takes raw
        // -40, so each raw step is half a degree.
        QCOMPARE(v["Temp"].raw, int64_t(-40));

        // A copy is changed, since the shared database must stay as read for the other tests.
        auto warm = std::make_shared<DbcDatabase>();
        warm->messages.push_back(message("Drive"));
        warm->messages.back().signalList[2].minimum = 30;  // Temp: [30|80]
        const SignalRowSpec warmSpec = startingSignalRow(warm->messages.back());
        QCOMPARE(warmSpec.settings[2].signal, std::string("Temp"));
        // 0 is outside 30 to 80, so the closest end of the range is taken. Starting at 0 would
        // give a row that cannot be bound.
        QCOMPARE(warmSpec.settings[2].generator.value, 30.0);
        QVERIFY(SignalMessageRow::bind(warmSpec, warm, warm->messages.back()).row);

        const SignalRowSpec pages = startingSignalRow(message("Pages"));
        QCOMPARE(pages.muxValue, uint64_t(0));
        QStringList names;
        for (const SignalSetting& s : pages.settings)
            names << QString::fromStdString(s.signal);
        // Page is not in the list, since a setting for the multiplexor would be refused. Sum gets
        // an ordinary value, as a starting row names no checksum signal.
        QCOMPARE(names, QStringList({"Level", "Pressure", "Ratio", "Alive", "Sum"}));
        QVERIFY(SignalMessageRow::bind(pages, database(), message("Pages")).row);
    }
};

// Runs the tests with a core application only, so no display is needed. The moc output is included
// afterwards because a class with Q_OBJECT defined in a source file needs it there.
QTEST_GUILESS_MAIN(TestSignalMessageRow)
#include "test_signalmessagerow.moc"
