// File names of a split recording: the start time goes where the pattern says, or
// before the suffix; and files begun within one second are numbered, never replaced.
#include "formats/capturereader.h"
#include "livelog/splitlog.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Checks the names SplitLog gives its files, first through fileName alone and then by recording to
// a temporary folder and reading the files back. START is built from local time, so the expected
// names hold in any time zone. Its extra 250 ms still leave room for 300 frames, 1 ms apart,
// before the second ends at 09:05:04.
const uint64_t START = uint64_t(QDateTime(QDate(2026, 12, 17), QTime(9, 5, 3)).toMSecsSinceEpoch()) * 1000 + 250'000;

class Counter final : public RowSink {
public:
    // Returning true asks the reader to go on, so the whole file is counted.
    bool takeRows(std::span<const FrameRow> rows, uint64_t) override
    {
        count += rows.size();
        return true;
    }
    uint64_t count = 0;
};

// Gives 0 for a file that can't be opened or whose format isn't recognised; the caller sees that
// as a total that falls short.
uint64_t framesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    const auto format = detectCaptureFormat(std::string_view(bytes.constData(), size_t(bytes.size())),
                                            path.toStdString());
    Counter counter;
    if (!format)
        return 0;
    (void)readCapture(*format, std::string_view(bytes.constData(), size_t(bytes.size())), counter, 0);
    return counter.count;
}

} // namespace

class TestSplitLog final : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void sameSecondIsNumbered();
};

void TestSplitLog::names_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("cutting");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain, not cutting") << "bus.blf" << false << "bus.blf";
    QTest::newRow("plain, cutting") << "bus.blf" << true << "bus-20261217-090503.blf";
    // The dot belongs to the folder, so the file has no suffix and the time goes at the end.
    QTest::newRow("folder with a dot") << "/data/v1.2/bus" << true << "/data/v1.2/bus-20261217-090503";
    // A leading dot doesn't begin a suffix; otherwise the time would come before ".bus".
    QTest::newRow("hidden file") << "logs/.bus" << true << "logs/.bus-20261217-090503";
    // Only the last suffix counts as one, so the time goes between ".tar" and ".asc".
    QTest::newRow("two suffixes") << "bus.tar.asc" << true << "bus.tar-20261217-090503.asc";
    QTest::newRow("pattern") << "%Y/%m/%d/bus-%H%M.log" << true << "2026/12/17/bus-0905.log";
    // A pattern is filled in even when the recording isn't split.
    QTest::newRow("pattern, not cutting") << "bus-%H%M%S.asc" << false << "bus-090503.asc";
}

void TestSplitLog::names()
{
    QFETCH(QString, pattern);
    QFETCH(bool, cutting);
    QFETCH(QString, name);
    QCOMPARE(QString::fromStdString(SplitLog::fileName(pattern.toStdString(), cutting, START)), name);
}

void TestSplitLog::sameSecondIsNumbered()
{
    QTemporaryDir dir;
    SplitLog::Options options;
    options.pattern = dir.filePath("bus.log").toStdString();
    // 300 frames of about 50 bytes make some 15,000 bytes, which is three full files and part of a
    // fourth.
    options.splitBytes = 4096;
    SplitLog log(options);
    FrameRow row{};
    row.id = 0x123;
    row.dlc = 8;
    // 300 frames of about 50 bytes within one second: four files of 4 kB.
    for (uint64_t i = 0; i < 300; ++i)
        QVERIFY(log.frame(row, START + i * 1000));
    // Closed before the folder is read, so the last file is complete when its frames are counted.
    QVERIFY(log.close(START));
    // Sorted by name, as entryList returns them: "-" comes before "." in ASCII, so the first file,
    // which has no number, stands last.
    const QStringList expected{"bus-20261217-090503-2.log", "bus-20261217-090503-3.log", "bus-20261217-090503-4.log",
                               "bus-20261217-090503.log"};
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expected);
    uint64_t total = 0;
    for (const QString& file : expected)
        total += framesIn(dir.filePath(file));
    // A file replaced by a later one, or a frame lost at a cut, would make this less than 300.
    QCOMPARE(total, uint64_t(300));
    QCOMPARE(log.files().size(), size_t(4));
}

QTEST_APPLESS_MAIN(TestSplitLog)
#include "test_splitlog.moc"
