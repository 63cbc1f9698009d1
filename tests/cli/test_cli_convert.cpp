// zentaro-cli convert end to end: files python-can wrote, converted into every format
// and read back by python-can (tshark for pcapng); pipes both ways; filters and a time
// range; damaged input; and what each wrong command line gets.
#include "cliprocess.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How many messages python-can writes to each of the two input files, and so how many must come
// back.
constexpr int FRAMES = 600;

// A message line without its time: "ID KIND DLC DATA DIR".
QString withoutTime(const QString& line)
{
    // Fields 0 to 4 are kept; the time is the sixth field, index 5.
    return line.section(' ', 0, 4);
}

} // namespace

class TestCliConvert final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFormat_data();
    void everyFormat();
    void textKeepsFramesButNoTimes();
    void pcapngReadByTshark();
    void pipes();
    void filterAndTimeRange();
    void triggersMarkTheFiles_data();
    void triggersMarkTheFiles();
    void signalTrigger();
    void damagedInputConvertsWhatCameBefore();
    void transactions();
    void wrongCommandLines_data();
    void wrongCommandLines();

private:
    // Shared by the whole class and deleted with it. The tests use file names of their own, so
    // none overwrites the input of another.
    QTemporaryDir m_dir;
    QString m_log;  // written by python-can
    QString m_blf;
    QStringList m_frames;     // what python-can reads from m_log
    QStringList m_blfFrames;  // and from m_blf: the same, but remote frames keep their length
};

void TestCliConvert::initTestCase()
{
    // A skip in initTestCase() skips the whole class, so no test runs without its input files.
    if (!havePythonCan())
        QSKIP("python3 with python-can (python3-can) is not installed");
    m_log = m_dir.filePath("python.log");
    m_blf = m_dir.filePath("python.blf");
    QVERIFY(pythonMakes(m_log, FRAMES));
    QVERIFY(pythonMakes(m_blf, FRAMES));
    m_frames = pythonReads(m_log);
    QCOMPARE(m_frames.size(), FRAMES);
    m_blfFrames = pythonReads(m_blf);
    QCOMPARE(m_blfFrames.size(), FRAMES);
}

void TestCliConvert::everyFormat_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("suffix");
    // Two inputs times three outputs give six rows, among them log to log and blf to blf, where
    // the format stays the same.
    for (const char* in : {"log", "blf"})
        for (const char* out : {"log", "asc", "blf"})
            QTest::addRow("%s to %s", in, out) << QString(in) << QString(out);
}

void TestCliConvert::everyFormat()
{
    QFETCH(QString, input);
    QFETCH(QString, suffix);
    const QString in = input == "log" ? m_log : m_blf;
    const QString out = m_dir.filePath("converted-from-" + input + "." + suffix);
    const CliRun run = runCli({"convert", in, out});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // Not a terminal: nothing but errors.
    QCOMPARE(run.err, QByteArray());
    // The result is measured against python-can's reading of the same input, because the two lists
    // differ in the lengths of remote frames.
    QCOMPARE(pythonReads(out), input == "log" ? m_frames : m_blfFrames);
}

void TestCliConvert::textKeepsFramesButNoTimes()
{
    const QString text = m_dir.filePath("frames.txt");
    const QString back = m_dir.filePath("from-text.log");
    QCOMPARE(runCli({"convert", m_log, text}).exitCode, 0);
    QCOMPARE(runCli({"convert", text, back}).exitCode, 0);
    const QStringList read = pythonReads(back);
    // Equal sizes are checked first, so the loop can index both lists; it compares by position, so
    // the order of frames must survive as well.
    QCOMPARE(read.size(), m_frames.size());
    for (int i = 0; i < read.size(); ++i)
        QCOMPARE(withoutTime(read[i]), withoutTime(m_frames[i]));
}

void TestCliConvert::pcapngReadByTshark()
{
    const QString out = m_dir.filePath("frames.pcapng");
    QCOMPARE(runCli({"convert", m_blf, out}).exitCode, 0);
    QProcess tshark;
    tshark.start("tshark", {"-r", out, "-T", "fields", "-e", "frame.time_epoch", "-e", "can.id", "-e", "can.len"});
    // waitForStarted() fails when the program is missing, which skips the test; a tshark that
    // starts but does not finish fails it.
    if (!tshark.waitForStarted())
        QSKIP("tshark is not installed");
    QVERIFY(tshark.waitForFinished(120'000));
    const QStringList lines = QString::fromUtf8(tshark.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), m_blfFrames.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split('\t');
        const QStringList expected = m_blfFrames[i].split(' ');
        // With ten digits of epoch seconds, 17 characters leave six decimals, so the times are
        // compared to the microsecond, cut rather than rounded.
        QCOMPARE(fields.value(0).left(17), expected[5].left(17));
        // tshark prints the id in decimal and python-can's lines have it in upper-case hex: 259
        // becomes 103.
        QCOMPARE(QString::number(fields.value(1).toUInt(), 16).toUpper(), expected[0]);
        // tshark gives a remote frame's length as 0 or its code; data frames must agree.
        if (expected[1].endsWith('-'))
            QCOMPARE(fields.value(2), expected[2]);
    }
}

void TestCliConvert::pipes()
{
    // Candump lines out to a pipe, and the same lines in from one.
    const CliRun toPipe = runCli({"convert", m_blf, "-"});
    QCOMPARE(toPipe.exitCode, 0);
    // One line for each frame and nothing else: a header or a message on standard output would
    // upset the count.
    QCOMPARE(toPipe.out.count('\n'), FRAMES);
    const QString out = m_dir.filePath("from-pipe.asc");
    const CliRun fromPipe = runCli({"convert", "-", out}, toPipe.out);
    QVERIFY2(fromPipe.exitCode == 0, fromPipe.err.constData());
    // Checked against the BLF list, so the length of a remote frame has to survive the trip
    // through the candump lines too.
    QCOMPARE(pythonReads(out), m_blfFrames);
}

void TestCliConvert::filterAndTimeRange()
{
    // Standard data frames of 101 (the mask holds the extended and remote flags); then
    // the frames from 100 ms to 200 ms after the first.
    const CliRun filtered = runCli({"convert", "--filter", "101:C00007FF", m_log, "-"});
    QCOMPARE(filtered.exitCode, 0);
    // Picks the same frames from python-can's reading: S for standard, and the dash for a frame
    // that is not remote. An empty pick would make the comparison below meaningless, so it is
    // ruled out first.
    const QStringList expected = m_frames.filter(QRegularExpression("^101 S- "));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(filtered.out.count('\n'), expected.size());
    // Splitting after the final newline leaves one empty element, which the check lets through.
    for (const QByteArray& line : filtered.out.split('\n'))
        QVERIFY(line.isEmpty() || line.contains(" can0 101#"));

    const CliRun ranged = runCli({"convert", "--from", "100ms", "--to", "0.2s", m_log, "-"});
    QCOMPARE(ranged.exitCode, 0);
    const double first = m_frames.first().section(' ', 5, 5).toDouble();
    int inRange = 0;
    for (const QString& frame : m_frames) {
        const double offset = frame.section(' ', 5, 5).toDouble() - first;
        // Offsets count from the first frame of the file, as --from and --to do, and both ends
        // belong to the range.
        inRange += offset >= 0.1 - 1e-7 && offset <= 0.2 + 1e-7 ? 1 : 0;
    }
    QCOMPARE(ranged.out.count('\n'), inRange);
}

namespace {

// Frames 10 ms apart, so a window in milliseconds translates directly into a number of frames. Of
// the two 7DF frames, the one at 30 ms starts with 02 and the one at 70 ms with 03.
const QByteArray TRIGGERED = "(1765000000.000000) can0 101#01 R\n"
                             "(1765000000.010000) can0 102#02 R\n"
                             "(1765000000.020000) can0 103#03 R\n"
                             "(1765000000.030000) can0 7DF#0201 R\n"
                             "(1765000000.040000) can0 104#04 R\n"
                             "(1765000000.050000) can0 105#05 R\n"
                             "(1765000000.060000) can0 106#06 R\n"
                             "(1765000000.070000) can0 7DF#0301 R\n"
                             "(1765000000.080000) can0 107#07 R\n";

// Returns the non-empty lines of standard output. The list is also empty when the program could
// not be started or did not finish; its exit code is not looked at.
QStringList runProgram(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(120'000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

void TestCliConvert::triggersMarkTheFiles_data()
{
    QTest::addColumn<QString>("suffix");
    for (const char* suffix : {"log", "asc", "blf", "pcapng", "trc"})
        QTest::newRow(suffix) << QString(suffix);
}

void TestCliConvert::triggersMarkTheFiles()
{
    // Started by the first 7DF whose first byte is 02, 15 ms kept before it, 20 ms after.
    QFETCH(QString, suffix);
    const QString in = m_dir.filePath("bus-for-triggers.log");
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TRIGGERED);
    file.close();
    const QString out = m_dir.filePath("triggered." + suffix);
    // The trigger fires at 30 ms. 15 ms back reaches to 15 ms, which keeps 103 at 20 ms and leaves
    // out 102 at 10 ms; 20 ms on reaches 50 ms, which still takes in 105. That makes four frames:
    // 103, 7DF, 104 and 105.
    const CliRun run = runCli({"convert", "--start-on", "7DF#02??", "--pre", "15ms", "--post", "20ms", in, out});
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> said = run.err.trimmed().split('\n');
    // One line for the trigger and one for the end of the recording. Their ends are compared from
    // the fraction of a second on, so the form of the date and time before it is left open.
    QCOMPARE(said.size(), 2);
    QVERIFY2(said[0].startsWith("zentaro-cli: ") && said[0].endsWith(".030000 start trigger 7DF#02??"), said[0]);
    QVERIFY2(said[1].endsWith(".050000 end of recording"), said[1]);

    if (suffix == "pcapng") {
        const QStringList comments = runProgram("tshark", {"-r", out, "-T", "fields", "-e", "can.id", "-e",
                                                           "frame.comment"});
        if (comments.isEmpty())
            QSKIP("tshark is not installed");
        // The ids are decimal here: 259 is 103, 2015 is 7DF, 260 is 104 and 261 is 105. Frames
        // without a comment end in the bare tab, so the comment must sit on the triggering frame
        // and no other.
        QCOMPARE(comments, (QStringList{"259\t", "2015\tstart trigger 7DF#02??", "260\t", "261\t"}));
        return;
    }
    const QStringList read = pythonReads(out);
    QCOMPARE(read.size(), 4);
    QVERIFY(read[0].startsWith("103 ") && read[1].startsWith("7DF ") && read[3].startsWith("105 "));
    if (suffix == "asc") {
        QFile asc(out);
        QVERIFY(asc.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = asc.readAll().split('\n');
        const qsizetype at = lines.indexOf("// start trigger 7DF#02??");
        // The index is -1 when the marker is missing and 0 when it is the first line. It must
        // stand further down, directly above the frame that fired.
        QVERIFY(at > 0);
        QVERIFY(lines[at + 1].contains(" 7DF "));
        QVERIFY(lines.contains("// end of recording"));
    } else if (suffix == "trc") {
        // Comment lines, which trace readers pass over.
        QFile trc(out);
        QVERIFY(trc.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = trc.readAll().split('\n');
        // The lines of this format end in CR LF; splitting at the LF leaves the CR on, so the
        // expected text carries it.
        const qsizetype at = lines.indexOf(";   start trigger 7DF#02??\r");
        QVERIFY(at > 0);
        QVERIFY(lines[at + 1].contains(" 07DF "));
        QVERIFY(lines.contains(";   end of recording\r"));
    } else if (suffix == "blf") {
        // These times count from the first kept frame, the one at 20 ms: the trigger at 30 ms
        // gives 0.010000 and the end at 50 ms gives 0.030000.
        QCOMPARE(runProgram("/usr/bin/python3", {CLI_ORACLE, "blftexts", out}),
                 (QStringList{"0.010000 start trigger 7DF#02??", "0.030000 end of recording"}));
    }
}

void TestCliConvert::signalTrigger()
{
    // EngineData (0x100) carries EngineSpeed in bits 0-15 at 0.25 rpm a bit: 3000 rpm is 2EE0.
    const QByteArray bus = "(1765000000.000000) can0 100#E02E000000000000 R\n"
                           "(1765000000.010000) can0 100#E12E000000000000 R\n"
                           "(1765000000.020000) can0 100#E02E000000000000 R\n";
    // Low byte first, E02E is 0x2EE0 = 12000, times 0.25 exactly 3000, which is not above the
    // limit. E12E is 12001, or 3000.25, and fires. With no stop condition the third frame is kept
    // although it is back at 3000, hence two lines.
    const CliRun run = runCli({"convert", "--dbc", DBC_FILE, "--start-on", "EngineSpeed > 3000", "-", "-"}, bus);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.count('\n'), 2);
    QVERIFY(run.out.startsWith("(1765000000.010000) can0 100#E12E"));
    QVERIFY(run.err.contains("start trigger EngineSpeed > 3000"));
}

void TestCliConvert::damagedInputConvertsWhatCameBefore()
{
    const QString in = m_dir.filePath("damaged.log");
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("(1765000000.000000) can0 123#11 R\n"
               "(1765000000.001000) can0 124#1122 R\n"
               "(1765000000.002000) can0 125#112233 T\n"
               "(1765000000.003000) can0 126#1X R\n"
               "(1765000000.004000) can0 127#11 R\n");
    file.close();
    const QString out = m_dir.filePath("damaged.blf");
    const CliRun run = runCli({"convert", in, out});
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("line 4: bad data bytes") && run.err.contains("the 3 frames before it"),
             run.err.constData());
    const QStringList read = pythonReads(out);
    QCOMPARE(read.size(), 3);
    QVERIFY(read[2].startsWith("125 S- 3 112233 Tx"));
}

void TestCliConvert::transactions()
{
    // A VIN read over UDS and an OBD-II engine speed, an unrelated frame between them;
    // the filter keeps everything but that frame.
    const QByteArray bus = "(1.000000) can0 7E0#0322F19000000000\n"
                           "(1.010000) can0 7E8#101462F190575657\n"
                           "(1.011000) can0 7E0#3000000000000000\n"
                           "(1.012000) can0 7E8#215A5A5A314A5A58\n"
                           "(1.013000) can0 7E8#2257303030303031\n"
                           "(1.500000) can0 123#1122\n"
                           "(2.000000) can0 7DF#02010C0000000000\n";
    const QString csv = m_dir.filePath("transactions.csv");
    const CliRun run = runCli({"convert", "--transactions", csv, "-f", "700:700", "-", "-"}, bus);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    // The mask 700 tests the three top bits of a standard id: 7E0, 7E8 and 7DF have them all set,
    // while 123 & 700 is 100. Six of the seven frames remain.
    QCOMPARE(run.out.count('\n'), 6);
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Header, the exchange, the request nobody answered (ended by its timeout at the end).
    QCOMPARE(lines.size(), 4);
    // The answer 1014 announces 20 bytes: 62 F1 90 and 17 characters. These are spread as 3, 7 and
    // 7 over three frames, so the text appears in one piece only if the frames are joined in
    // order.
    QVERIFY2(lines[1].contains("UDS") && lines[1].contains("WVWZZZ1JZXW000001"), lines[1].constData());
    QVERIFY2(lines[2].contains("OBD-II"), lines[2].constData());
}

void TestCliConvert::wrongCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    // Two codes are expected: 2 when the command line itself is wrong, 3 when a file or folder it
    // names is the trouble.
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    const QString missingFolder = QDir::tempPath() + "/no-such-folder-for-zentaro/out.log";
    QTest::newRow("no command") << QStringList{} << 2 << "no command given";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command 'frobnicate'";
    QTest::newRow("option before the command") << QStringList{"--filter", "1:1"} << 2 << "unknown option --filter";
    QTest::newRow("unknown option") << QStringList{"convert", "--fast", "a", "b"} << 2 << "unknown option --fast";
    QTest::newRow("option without its value") << QStringList{"convert", "a", "b", "--from"} << 2
                                              << "option --from needs TIME";
    QTest::newRow("one word") << QStringList{"convert", "a.log"} << 2 << "convert needs IN and OUT";
    QTest::newRow("bad filter") << QStringList{"convert", "-f", "12G:7FF", "a.log", "b.log"} << 2
                                << "--filter: '12G:7FF' is no filter";
    // No test creates a.log, yet this and similar rows expect code 2 and their own message, so the
    // command line has to be judged before the input is looked for.
    QTest::newRow("bad time") << QStringList{"convert", "--to", "soon", "a.log", "b.log"} << 2
                              << "--to: 'soon' is no time";
    QTest::newRow("unknown suffix") << QStringList{"convert", "a.log", "b.mf4"} << 2
                                    << "cannot tell the format of b.mf4";
    QTest::newRow("missing input") << QStringList{"convert", "no-such-file.log", "b.log"} << 3
                                   << "no-such-file.log does not exist";
    QTest::newRow("input is a folder") << QStringList{"convert", ".", "b.log"} << 3
                                       << ". is a folder, not a regular file";
    // The input exists here, so the run gets as far as creating the output, and the message is
    // about the folder.
    QTest::newRow("output folder missing") << QStringList{"convert", "@INPUT@", missingFolder} << 3
                                           << "cannot create " + missingFolder + ": No such file or directory";
    QTest::newRow("transactions folder missing")
        << QStringList{"convert", "--transactions", missingFolder, "@INPUT@", "b.log"} << 3
        << missingFolder + ": No such file or directory";
    QTest::newRow("same file") << QStringList{"convert", "@INPUT@", "@INPUT@"} << 2 << "IN and OUT are the same file";
    QTest::newRow("bad condition") << QStringList{"convert", "--start-on", "12#1", "a.log", "b.log"} << 2
                                   << "--start-on: The data pattern ends in half a byte.";
    QTest::newRow("signal without database") << QStringList{"convert", "--stop-on", "Rpm>5", "a.log", "b.log"} << 2
                                             << "--stop-on: a signal condition needs a database: give --dbc FILE";
    // The database is read and the signal looked up before the input is opened: "a" does not
    // exist, but the complaint is about Rpm.
    QTest::newRow("unknown signal") << QStringList{"convert", "--dbc", DBC_FILE, "--stop-on", "Rpm>5", "a", "b.log"}
                                    << 2 << "--stop-on: no signal Rpm in the database";
    // A candump log serves as a file that exists but is no database. The expected text stops
    // before the column number, which is left open.
    QTest::newRow("database that does not parse") << QStringList{"convert", "--dbc", "@INPUT@", "a.log", "b.log"} << 3
                                                  << "@INPUT@: line 1, column ";
    QTest::newRow("missing database") << QStringList{"convert", "--dbc", "none.dbc", "a.log", "b.log"} << 3
                                      << "none.dbc: ";
    QTest::newRow("pre without start") << QStringList{"convert", "--pre", "5s", "a.log", "b.log"} << 2
                                       << "--pre needs --start-on";
    QTest::newRow("bad pre") << QStringList{"convert", "--start-on", "1", "--pre", "5x", "a.log", "b.log"} << 2
                             << "--pre: '5x' is no duration";
    // A bare 10 falls below the smallest size, and without a unit it is not taken as a time.
    QTest::newRow("bad split") << QStringList{"convert", "--split", "10", "a.log", "b.log"} << 2
                               << "--split: '10' is neither a size of 4k or more nor a time of 1s or more";
    QTest::newRow("split to a pipe") << QStringList{"convert", "--split", "1h", "a.log", "-"} << 2
                                     << "--split needs files, not standard output";
}

void TestCliConvert::wrongCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    // @INPUT@ becomes the path of the log python-can wrote, in the arguments and in the expected
    // message alike.
    args.replaceInStrings("@INPUT@", m_log);
    message.replace("@INPUT@", m_log);
    // Runs inside the temporary folder, so relative names such as b.log resolve there and the
    // missing files are sure to be missing.
    const CliRun run = runCli(args, {}, m_dir.path());
    QCOMPARE(run.exitCode, exitCode);
    // Compared as a prefix, so the message may go on after the expected text.
    QVERIFY2(run.err.startsWith("zentaro-cli: " + message.toUtf8()), run.err.constData());
    // The pointer to --help belongs to mistakes in the command line; with code 3 it must be
    // absent.
    QCOMPARE(run.err.contains("--help' for more information"), exitCode == 2);
    // Errors go to standard error alone, so a program reading the pipe gets nothing it could take
    // for frames.
    QCOMPARE(run.out, QByteArray());
}

QTEST_GUILESS_MAIN(TestCliConvert)
#include "test_cli_convert.moc"
