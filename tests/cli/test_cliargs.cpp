// The command line's pieces: options in their usual forms, durations, sizes and
// time bounds as the options take them, and the help every command answers.
#include "cli/cliargs.h"
#include "cli/clidispatch.h"
#include "cli/timebound.h"

#include <QDateTime>
#include <QTest>

#include <array>
#include <cstdio>

namespace {

// Together the entries cover the forms the parser tells apart: a null value name makes a switch,
// and a 0 in place of the letter leaves only the long form. The value name also appears in errors,
// as in "option --speed needs N".
const std::array<OptionSpec, 4> SPECS{{
    {"filter", 'f', "ID:MASK", "a filter"},
    {"loop", 'l', nullptr, "again"},
    {"quiet", 'q', nullptr, "hush"},
    {"speed", 0, "N", "how fast"},
}};

// "name=value" for each option in order, then the words after a "|".
QString describe(const ParsedArgs& parsed)
{
    // An error hides whatever was parsed before it, so for -lz the row expects only the error and
    // no trace of the loop switch.
    if (!parsed.error.empty())
        return "error: " + QString::fromStdString(parsed.error);
    QStringList parts;
    // The order is that of parsed.options, not of the command line: -lf1:2 comes out as
    // "filter=1:2 loop=". A switch has an empty value, so nothing follows its equals sign.
    for (const auto& [name, value] : parsed.options)
        parts << QString::fromStdString(name + "=" + value);
    // Added even when no words follow, so an option's value cannot pass for a word in the expected
    // text.
    parts << "|";
    for (const std::string& word : parsed.words)
        parts << QString::fromStdString(word);
    return parts.join(' ');
}

// Returns everything written to the file so far and leaves it open; closing it stays with the
// caller.
std::string captured(FILE* file)
{
    // Writing left the position at the end. C also requires a repositioning or a flush between
    // writing to a stream and reading from it.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    // A short read does not end the loop, only an empty one does: 5000 bytes arrive as 4096, then
    // 904, then 0.
    while (const size_t got = std::fread(buffer, 1, sizeof buffer, file))
        text.append(buffer, got);
    return text;
}

} // namespace

class TestCliArgs final : public QObject {
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void durations_data();
    void durations();
    void sizes_data();
    void sizes();
    void timeBounds_data();
    void timeBounds();
    void helpAndVersion_data();
    void helpAndVersion();
};

void TestCliArgs::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("parsed");
    QTest::newRow("words only") << QStringList{"in.log", "out.blf"} << "| in.log out.blf";
    QTest::newRow("long with value") << QStringList{"--filter", "123:7FF", "x"} << "filter=123:7FF | x";
    QTest::newRow("long with equals") << QStringList{"--filter=123:7FF"} << "filter=123:7FF |";
    // Only the first equals sign separates name from value, so the value here is a=b.
    QTest::newRow("equals keeps the rest") << QStringList{"--filter=a=b"} << "filter=a=b |";
    QTest::newRow("short with value") << QStringList{"-f", "1:2"} << "filter=1:2 |";
    QTest::newRow("short value attached") << QStringList{"-f1:2"} << "filter=1:2 |";
    QTest::newRow("switches bundled") << QStringList{"-lq", "x"} << "loop= quiet= | x";
    // The letters are read one by one until one takes a value; f then takes the rest of the word,
    // 1:2.
    QTest::newRow("bundle ends in a value") << QStringList{"-lf1:2"} << "filter=1:2 loop= |";
    QTest::newRow("repeated") << QStringList{"-f", "1:2", "--filter", "3:4"} << "filter=1:2 filter=3:4 |";
    // A lone dash has to stay a word, since convert takes it as the name of its piped input.
    QTest::newRow("dash is a word") << QStringList{"-", "out.asc"} << "| - out.asc";
    QTest::newRow("double dash ends options") << QStringList{"--", "-f", "--loop"} << "| -f --loop";
    QTest::newRow("options after words") << QStringList{"in", "--loop", "out"} << "loop= | in out";
    // An option that needs a value takes the next word whatever it looks like, so -1 is not
    // searched for as a short option.
    QTest::newRow("value may look like an option") << QStringList{"--speed", "-1"} << "speed=-1 |";
    QTest::newRow("unknown long") << QStringList{"--fast"} << "error: unknown option --fast";
    QTest::newRow("unknown short") << QStringList{"-z"} << "error: unknown option -z";
    // The error names the letter at fault, not the whole bundle.
    QTest::newRow("unknown in a bundle") << QStringList{"-lz"} << "error: unknown option -z";
    QTest::newRow("missing value") << QStringList{"x", "--speed"} << "error: option --speed needs N";
    // The error repeats the form that was typed, -f here and --speed in the row before, with the
    // value name from SPECS.
    QTest::newRow("missing short value") << QStringList{"-f"} << "error: option -f needs ID:MASK";
    QTest::newRow("switch given a value") << QStringList{"--loop=yes"} << "error: option --loop takes no value";
}

void TestCliArgs::options()
{
    QFETCH(QStringList, args);
    QFETCH(QString, parsed);
    std::vector<std::string> list;
    for (const QString& arg : args)
        list.push_back(arg.toStdString());
    QCOMPARE(describe(parseArgs(list, SPECS)), parsed);
}

void TestCliArgs::durations_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("micros");  // -1: refused
    QTest::newRow("bare seconds") << "5" << qint64(5'000'000);
    QTest::newRow("seconds") << "5s" << qint64(5'000'000);
    QTest::newRow("fraction") << "1.5s" << qint64(1'500'000);
    QTest::newRow("leading dot") << ".25" << qint64(250'000);
    QTest::newRow("milliseconds") << "250ms" << qint64(250'000);
    QTest::newRow("microseconds") << "7us" << qint64(7);
    // A lone m means minutes, 10 * 60 * 1,000,000 microseconds, while ms means milliseconds.
    QTest::newRow("minutes") << "10m" << qint64(600'000'000);
    QTest::newRow("minutes spelled") << "2min" << qint64(120'000'000);
    QTest::newRow("hour") << "1h" << qint64(3'600'000'000);
    QTest::newRow("day") << "1d" << qint64(86'400'000'000);
    // Zero is a valid duration and must stay distinct from a refusal, which has no value at all.
    QTest::newRow("zero") << "0" << qint64(0);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("unit alone") << "s" << qint64(-1);
    QTest::newRow("unknown unit") << "5x" << qint64(-1);
    QTest::newRow("negative") << "-5s" << qint64(-1);
    // One number with one unit is the whole syntax; units are not added up.
    QTest::newRow("two units") << "1h30m" << qint64(-1);
    QTest::newRow("space") << "5 s" << qint64(-1);
    // This many days would be about 8.6e21 microseconds, more than 64 bits hold, so it must be
    // refused and not wrap round to a small number.
    QTest::newRow("absurdly long") << "99999999999d" << qint64(-1);
}

void TestCliArgs::durations()
{
    QFETCH(QString, text);
    QFETCH(qint64, micros);
    const auto parsed = parseDuration(text.toStdString());
    // Negative durations are refused, so -1 is free to stand for "no value" in the table.
    QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), micros);
}

void TestCliArgs::sizes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("bytes");
    QTest::newRow("bytes") << "4096" << qint64(4096);
    QTest::newRow("B") << "512B" << qint64(512);
    QTest::newRow("k") << "64k" << qint64(65536);
    QTest::newRow("K") << "64K" << qint64(65536);
    // Units are powers of 1024: 100 * 1,048,576 is 104,857,600, with or without the B.
    QTest::newRow("M") << "100M" << qint64(104'857'600);
    QTest::newRow("MB") << "100MB" << qint64(104'857'600);
    QTest::newRow("fraction") << "1.5G" << qint64(1'610'612'736);
    QTest::newRow("T") << "1T" << qint64(1'099'511'627'776);
    QTest::newRow("unknown unit") << "10X" << qint64(-1);
    // Case matters here: M is a size, but m is kept for minutes, although k and K mean the same.
    QTest::newRow("minutes are no size") << "10m" << qint64(-1);
    QTest::newRow("empty") << "" << qint64(-1);
    QTest::newRow("negative") << "-1M" << qint64(-1);
    // About 1.1e20 bytes, again past 64 bits.
    QTest::newRow("too large") << "99999999T" << qint64(-1);
}

void TestCliArgs::sizes()
{
    QFETCH(QString, text);
    QFETCH(qint64, bytes);
    const auto parsed = parseSize(text.toStdString());
    QCOMPARE(parsed ? qint64(*parsed) : qint64(-1), bytes);
}

void TestCliArgs::timeBounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("relative");
    QTest::addColumn<qint64>("micros");
    // Worked out in the time zone of the machine running the test, as the parser is expected to
    // do, so the rows hold in any zone. Milliseconds times 1000 give microseconds.
    const qint64 local = QDateTime(QDate(2026, 12, 17), QTime(10, 0, 0)).toMSecsSinceEpoch() * 1000;
    QTest::newRow("duration") << "90s" << true << true << qint64(90'000'000);
    QTest::newRow("epoch seconds") << "@1765000000.5" << true << false << qint64(1'765'000'000'500'000);
    QTest::newRow("local date and time") << "2026-12-17T10:00:00" << true << false << local;
    QTest::newRow("with a space") << "2026-12-17 10:00:00" << true << false << local;
    QTest::newRow("microseconds") << "2026-12-17T10:00:00.123456" << true << false << local + 123'456;
    // The digits are a decimal fraction and not a count of milliseconds: .25 is 250,000
    // microseconds, not 25,000.
    QTest::newRow("milliseconds") << "2026-12-17T10:00:00.25" << true << false << local + 250'000;
    QTest::newRow("not a time") << "soon" << false << false << qint64(0);
    QTest::newRow("bad month") << "2026-13-01T00:00:00" << false << false << qint64(0);
    QTest::newRow("epoch without number") << "@" << false << false << qint64(0);
    QTest::newRow("epoch negative") << "@-5" << false << false << qint64(0);
}

void TestCliArgs::timeBounds()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(bool, relative);
    QFETCH(qint64, micros);
    const auto bound = parseTimeBound(text.toStdString());
    QCOMPARE(bound.has_value(), valid);
    // A refused text has no fields to compare, so the other columns of such a row are only
    // fillers.
    if (!bound)
        return;
    QCOMPARE(bound->relative, relative);
    QCOMPARE(qint64(bound->micros), micros);
    // A relative bound counts from the start handed to at(): 90s with a start of 1000 gives
    // 90,001,000. An absolute one ignores the start.
    QCOMPARE(bound->at(1000), relative ? uint64_t(micros) + 1000 : uint64_t(micros));
}

void TestCliArgs::helpAndVersion_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("startsWith");
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: zentaro-cli COMMAND";
    QTest::newRow("-h") << QStringList{"-h"} << "Usage: zentaro-cli COMMAND";
    QTest::newRow("help") << QStringList{"help"} << "Usage: zentaro-cli COMMAND";
    QTest::newRow("help convert") << QStringList{"help", "convert"} << "Usage: zentaro-cli convert";
    QTest::newRow("convert --help") << QStringList{"convert", "--help"} << "Usage: zentaro-cli convert";
    QTest::newRow("help after other words") << QStringList{"convert", "a", "-h"} << "Usage: zentaro-cli convert";
    // Stops after the major number, so a new minor version does not break the row.
    QTest::newRow("--version") << QStringList{"--version"} << "zentaro-cli 1.";
}

void TestCliArgs::helpAndVersion()
{
    QFETCH(QStringList, args);
    QFETCH(QString, startsWith);
    // The program's own name comes first, as in argv; parseArgs above is given its list without
    // one.
    std::vector<std::string> list{"zentaro-cli"};
    for (const QString& arg : args)
        list.push_back(arg.toStdString());
    // This runCli works inside the test process and writes to the two streams it is given, so
    // temporary files catch the output. They vanish when closed.
    CliIo io;
    io.out = std::tmpfile();
    io.err = std::tmpfile();
    QCOMPARE(runCli(list, io), 0);
    const std::string out = captured(io.out);
    QVERIFY2(QString::fromStdString(out).startsWith(startsWith), out.c_str());
    // Help that was asked for belongs on standard output, and the error stream stays empty.
    QCOMPARE(captured(io.err), std::string());
    // Each help text must list the exit statuses; the version line has none, so it is left out.
    if (startsWith.startsWith("Usage"))
        QVERIFY(out.find("3  a file could not be read or written") != std::string::npos);
    std::fclose(io.out);
    std::fclose(io.err);
}

// Creates no application object, so nothing tested here may depend on one or on an event loop.
QTEST_APPLESS_MAIN(TestCliArgs)
#include "test_cliargs.moc"
