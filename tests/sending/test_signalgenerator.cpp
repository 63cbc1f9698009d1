// Signal generators at chosen times and frame counts, worked out by hand; the random
// one's repeatability; what cannot run; and the CSV of a "from file" generator.
#include "sending/signalgenerator.h"
#include "sending/timevalues.h"

#include <QTest>

#include <cmath>
#include <set>

// Lets a test data column hold a SignalGenerator. The macro has to stand at global scope, outside
// the unnamed namespace below.
Q_DECLARE_METATYPE(SignalGenerator)

namespace {

// With the default period of 1000 ms, the seconds in the test rows read directly as fractions of a
// period.
SignalGenerator wave(GeneratorKind kind, double minimum, double maximum, double periodMs = 1000)
{
    SignalGenerator g;
    g.kind = kind;
    g.minimum = minimum;
    g.maximum = maximum;
    g.periodMs = periodMs;
    return g;
}

// The counter's first value travels in minimum. An empty wrapAt leaves the limit to the signal's
// maximum, which is handed to prepare().
SignalGenerator counter(double first, double step, std::optional<double> wrapAt)
{
    SignalGenerator g;
    g.kind = GeneratorKind::Counter;
    g.minimum = first;
    g.step = step;
    g.wrapAt = wrapAt;
    return g;
}

std::shared_ptr<const TimeValues> samples(const char* text)
{
    // The error text is dropped, so use this only with text known to parse; otherwise the pointer
    // is null.
    return parseTimeValues(text).values;
}

} // namespace

class TestSignalGenerator : public QObject {
    Q_OBJECT

private slots:
    void values_data()
    {
        QTest::addColumn<SignalGenerator>("generator");
        QTest::addColumn<double>("seconds");
        // The index column is qulonglong, and Qt Test checks each value's type against its column,
        // hence the ull suffix in every row.
        QTest::addColumn<qulonglong>("index");
        QTest::addColumn<double>("expected");

        // Only the value is set: a generator left at its default kind is a constant, whatever the
        // time and index.
        SignalGenerator constant;
        constant.value = -3.5;
        QTest::newRow("constant") << constant << 12.0 << 7ull << -3.5;
        // The wrap value itself is sent, so the cycle is 0, 1, 2, 3, four values long: index 4
        // gives 0 and index 6 gives 2.
        const SignalGenerator upTo3 = counter(0, 1, 3);
        QTest::newRow("counter first") << upTo3 << 0.0 << 0ull << 0.0;
        QTest::newRow("counter reaches its wrap") << upTo3 << 0.0 << 3ull << 3.0;
        QTest::newRow("counter starts again") << upTo3 << 0.0 << 4ull << 0.0;
        QTest::newRow("counter ignores time") << upTo3 << 99.0 << 6ull << 2.0;
        // Both ends count, which makes eleven values from 0 to 1.0: index 10 is the last and index
        // 11 the first again. A double cannot hold 0.1 exactly, so rounding must not cost the
        // cycle its last step.
        QTest::newRow("counter in tenths reaches 1") << counter(0, 0.1, 1.0) << 0.0 << 10ull << 1.0;
        QTest::newRow("counter in tenths wraps") << counter(0, 0.1, 1.0) << 0.0 << 11ull << 0.0;
        // The steps need not land on the limit: 2, 5, 8 are sent, and as 11 would pass 10, index 3
        // starts again at 2.
        QTest::newRow("counter from 2 by 3 up to 10") << counter(2, 3, 10) << 0.0 << 2ull << 8.0;
        QTest::newRow("counter from 2 by 3 wraps before 11") << counter(2, 3, 10) << 0.0 << 3ull << 2.0;
        // Without a wrap of its own the counter runs to the 15 that values() passes to prepare(),
        // so index 16 is back at 0.
        QTest::newRow("counter at the signal's maximum") << counter(0, 1, std::nullopt) << 0.0 << 15ull << 15.0;
        QTest::newRow("counter past the signal's maximum") << counter(0, 1, std::nullopt) << 0.0 << 16ull << 0.0;

        const SignalGenerator ramp = wave(GeneratorKind::Ramp, 0, 10);
        QTest::newRow("ramp start") << ramp << 0.0 << 0ull << 0.0;
        QTest::newRow("ramp quarter") << ramp << 0.25 << 5ull << 2.5;
        QTest::newRow("ramp next period") << ramp << 1.5 << 0ull << 5.0;
        // Minimum is where the ramp starts, not necessarily the smaller number. After 0.5 s of a 2
        // s period it has covered a quarter of the way from 10 to 0: 7.5.
        QTest::newRow("ramp downwards") << wave(GeneratorKind::Ramp, 10, 0, 2000) << 0.5 << 0ull << 7.5;
        // Swings around the middle, 5 + 5 * sin(2 * pi * t), so it starts at 5, not at the
        // minimum. After 3600 whole periods the phase must still be exact enough to hit the peak.
        const SignalGenerator sine = wave(GeneratorKind::Sine, 0, 10);
        QTest::newRow("sine start") << sine << 0.0 << 0ull << 5.0;
        QTest::newRow("sine peak") << sine << 0.25 << 0ull << 10.0;
        QTest::newRow("sine trough") << sine << 0.75 << 0ull << 0.0;
        QTest::newRow("sine long after") << sine << 3600.25 << 0ull << 10.0;
        // The low half comes first: with a 100 ms period, 49 ms is low, 60 ms is high, and 100 ms
        // begins the next period low.
        const SignalGenerator square = wave(GeneratorKind::Square, -1, 1, 100);
        QTest::newRow("square low") << square << 0.049 << 0ull << -1.0;
        QTest::newRow("square high") << square << 0.06 << 0ull << 1.0;
        QTest::newRow("square low again") << square << 0.1 << 0ull << -1.0;
        // Rises for half the period and falls for the other half, so 0.25 s and 0.75 s give the
        // same 5.
        const SignalGenerator triangle = wave(GeneratorKind::Triangle, 0, 10);
        QTest::newRow("triangle rising") << triangle << 0.25 << 0ull << 5.0;
        QTest::newRow("triangle top") << triangle << 0.5 << 0ull << 10.0;
        QTest::newRow("triangle falling") << triangle << 0.75 << 0ull << 5.0;
        // Follows the frame count alone, as the counter does: an even index gives the minimum, an
        // odd one the maximum, at any time.
        const SignalGenerator toggle = wave(GeneratorKind::Toggle, 0, 1);
        QTest::newRow("toggle even") << toggle << 5.0 << 4ull << 0.0;
        QTest::newRow("toggle odd") << toggle << 0.0 << 5ull << 1.0;
    }

    void values()
    {
        QFETCH(SignalGenerator, generator);
        QFETCH(double, seconds);
        QFETCH(qulonglong, index);
        QFETCH(double, expected);
        GeneratorRun run;
        // prepare() returns the problem as text, so an empty string means the run is ready.
        // Nothing may be asked of the run before that.
        QCOMPARE(QString::fromStdString(GeneratorRun::prepare(generator, 15, nullptr, run)), QString());
        QVERIFY(std::fabs(run.valueAt(seconds, index) - expected) < 1e-9);
        // The announced bounds must enclose each value sent, also for the downward ramp, where
        // minimum is the larger number.
        QVERIFY(run.lowest() <= expected + 1e-9 && expected <= run.highest() + 1e-9);
    }

    void fromFile_data()
    {
        // Samples are held, not interpolated: at 0.99 s the value is still 1, not nearly 2. Before
        // the first sample its value applies already, and after the last one that value stays; the
        // file does not repeat.
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("expected");
        QTest::newRow("before the first sample") << -1.0 << 1.0;
        QTest::newRow("at the first") << 0.0 << 1.0;
        QTest::newRow("between: the earlier holds") << 0.99 << 1.0;
        QTest::newRow("at the second") << 1.0 << 2.0;
        QTest::newRow("after the last") << 100.0 << -4.0;
    }

    void fromFile()
    {
        QFETCH(double, seconds);
        QFETCH(double, expected);
        SignalGenerator g;
        g.kind = GeneratorKind::FromFile;
        GeneratorRun run;
        QCOMPARE(GeneratorRun::prepare(g, 0, samples("0,1\n1,2\n2.5,-4\n"), run), std::string());
        QCOMPARE(run.valueAt(seconds, 0), expected);
        QCOMPARE(run.lowest(), -4.0);
        QCOMPARE(run.highest(), 2.0);
    }

    // The same seed gives the same values in every run, within the range, spread over it.
    void randomRepeats()
    {
        SignalGenerator g = wave(GeneratorKind::Random, -5, 5);
        g.seed = 42;
        GeneratorRun a;
        GeneratorRun b;
        QCOMPARE(GeneratorRun::prepare(g, 0, nullptr, a), std::string());
        QCOMPARE(GeneratorRun::prepare(g, 0, nullptr, b), std::string());
        // The seed changes only after a and b are prepared and must not reach them; if all three
        // runs followed g, none of their values would differ.
        g.seed = 43;
        GeneratorRun other;
        QCOMPARE(GeneratorRun::prepare(g, 0, nullptr, other), std::string());
        double sum = 0;
        int differ = 0;
        std::set<int> units;
        for (uint64_t i = 0; i < 10000; ++i) {
            const double v = a.valueAt(0, i);
            QCOMPARE(v, b.valueAt(123.0, i));  // time plays no part
            QVERIFY(v >= -5 && v <= 5);
            sum += v;
            differ += v != other.valueAt(0, i);
            units.insert(int(std::floor(v)));
        }
        // Even spreading over a range 10 wide gives the mean of 10000 values a standard error of
        // about 0.03, so 0.2 leaves ample room without letting a lopsided generator pass.
        QVERIFY(std::fabs(sum / 10000) < 0.2);
        QVERIFY(differ > 9990);
        // Rounding down gives the ten units -5 to 4. A value of exactly 5 would add an eleventh,
        // hence at least ten.
        QVERIFY(units.size() >= 10);  // every unit step of the range is hit
    }

    void cannotRun_data()
    {
        QTest::addColumn<SignalGenerator>("generator");
        QTest::addColumn<QString>("problem");
        QTest::newRow("counter step 0") << counter(0, 0, 3) << "the counter's step must be above 0";
        QTest::newRow("counter step negative") << counter(0, -1, 3) << "the counter's step must be above 0";
        QTest::newRow("counter wraps below its start") << counter(5, 1, 3) << "the counter wraps at 3, below its first value 5";
        QTest::newRow("period 0") << wave(GeneratorKind::Sine, 0, 1, 0) << "the period must be above 0 ms";
        // NaN compares false with everything, so a plain "period <= 0" test would let it through.
        QTest::newRow("period not a number") << wave(GeneratorKind::Ramp, 0, 1, std::nan("")) << "the period must be above 0 ms";
        QTest::newRow("infinite maximum") << wave(GeneratorKind::Random, 0, INFINITY) << "the lowest and highest values must be numbers";
        // The samples are handed to prepare() separately, and cannotRun() passes none; the file
        // name serves only the message.
        SignalGenerator file;
        file.kind = GeneratorKind::FromFile;
        file.file = "speed.csv";
        QTest::newRow("file without samples") << file << "no samples read from speed.csv";
    }

    void cannotRun()
    {
        QFETCH(SignalGenerator, generator);
        QFETCH(QString, problem);
        GeneratorRun run;
        QCOMPARE(QString::fromStdString(GeneratorRun::prepare(generator, 15, nullptr, run)), problem);
    }

    void kindNames()
    {
        // Walks the numbers from 0 up to FromFile, so this covers every kind only while FromFile
        // is the last one and the values have no gaps.
        for (int k = 0; k <= int(GeneratorKind::FromFile); ++k)
            QCOMPARE(generatorKindFromName(generatorKindName(GeneratorKind(k))), std::optional(GeneratorKind(k)));
        QVERIFY(!generatorKindFromName("Sine"));
    }

    void csv_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("error");
        // A first line without numbers is taken as a header. Further down, the same kind of line
        // is an error, as the row with "x,2" shows.
        QTest::newRow("header, commas") << QByteArray("time,value\n0,1\n0.5,2\n") << 2 << "";
        QTest::newRow("semicolons, tabs, CRLF, comments") << QByteArray("# speed\r\n0;1\r\n1\t2\r\n\r\n 2 , +3e1 \r\n") << 3 << "";
        QTest::newRow("equal times") << QByteArray("0,1\n0,2\n") << 2 << "";
        QTest::newRow("no final newline") << QByteArray("0,1") << 1 << "";
        // A single bad line discards everything, with no samples kept from before it. Line numbers
        // count from 1 and include the header.
        QTest::newRow("time goes backwards") << QByteArray("0,1\n2,2\n1,3\n") << 0 << "line 3: time goes backwards";
        QTest::newRow("a word after the header") << QByteArray("t,v\n0,1\nx,2\n") << 0 << "line 3: not a time and a value";
        QTest::newRow("one column") << QByteArray("0,1\n5\n") << 0 << "line 2: not a time and a value";
        QTest::newRow("not a number") << QByteArray("0,1\n1,nan\n") << 0 << "line 2: not a time and a value";
        QTest::newRow("empty") << QByteArray("\n# nothing\n") << 0 << "no samples";
        QTest::newRow("header only") << QByteArray("time,value\n") << 0 << "no samples";
    }

    void csv()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, count);
        QFETCH(QString, error);
        const TimeValuesRead read = parseTimeValues(text.toStdString());
        QCOMPARE(QString::fromStdString(read.error), error);
        // On an error there is no values object at all, so a null pointer counts as 0.
        QCOMPARE(read.values ? int(read.values->samples.size()) : 0, count);
    }

    void csvFile()
    {
        const TimeValuesRead missing = readTimeValuesFile("/nonexistent/values.csv");
        QVERIFY(!missing.values);
        QCOMPARE(missing.error, std::string("/nonexistent/values.csv does not exist"));
    }
};

QTEST_GUILESS_MAIN(TestSignalGenerator)
#include "test_signalgenerator.moc"
