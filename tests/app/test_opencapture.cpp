// Opening capture files into the window: the button, drag and drop, the questions
// that keep a file and a live capture apart, damaged files and cancelling.
#include "app/framelist/captureopener.h"
#include "formats/readresult.h"
#include "monitor/frameexport.h"
#include "windowfixture.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstring>

#include <sys/stat.h>

namespace {

// A failed open or a short write gives a null path, so no caller gets the name of a half-written
// file. The QFile is destroyed on return, which flushes and closes it before the window opens the
// path.
QString writeLog(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return path;
}

QByteArray candumpLines(int count, uint32_t firstId = 0x100, int ids = 4)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += QString::asprintf("(1700000000.%06d) can0 %03X#%02X R\n", i % 1'000'000,
                                  firstId + static_cast<uint32_t>(i % ids), i % 256)
                    .toLatin1();
    return text;
}

} // namespace

// Each test works on the window that init() has just built, and steers its questions through
// answer while questions records their texts. The temporary folder is shared by the whole run, so
// tests use different file names.
class TestCaptureFile final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this slot by name before each test function, and again before each row of a
    // data-driven one.
    void init();
    void opensIntoTheFrameList();
    void filterAppliesToTheFile();
    void asksBeforeReplacingListedFrames();
    void neverMixesWithTheLiveChannel();
    void damagedFileSaysWhere();
    void unreadableFile();
    void notARegularFileIsRefusedAtOnce_data();
    void notARegularFileIsRefusedAtOnce();
    void howTheReadEndedIsSaid_data();
    void howTheReadEndedIsSaid();
    void cancelKeepsWhatWasRead();
    void dropAndButtonOpenFiles();

private:
    std::unique_ptr<WindowFixture> w;
    QStringList questions;
    // Read at the moment a question is asked, so a test can change it halfway without installing
    // the hook again.
    bool answer = true;
    QTemporaryDir dir;
};

void TestCaptureFile::init()
{
    // Settings go before the window is built, or it could start with values stored by an earlier
    // test.
    forgetSettings();
    w = std::make_unique<WindowFixture>();
    questions.clear();
    answer = true;
    w->prompt.asked = [this](const QString& text) {
        questions << text;
        return answer;
    };
}

void TestCaptureFile::opensIntoTheFrameList()
{
    // More rows than one batch, so they arrive over several polls.
    const QString path = writeLog(dir, "trace.log", candumpLines(40'000));
    // True means that loading has begun. The rows come in while the event loop runs, which the
    // QTRY macro below keeps going.
    QVERIFY(w->dlg->openCapture(path));
    QTRY_VERIFY_WITH_TIMEOUT(!w->dlg->isLoadingCapture(), 30'000);
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(40'000));
    // The 40,000 frames use the four ids 0x100 to 0x103, hence four rows.
    QCOMPARE(w->dlg->monitor().known().rowCount(), 4);
    QCOMPARE(w->dlg->shownCapture(), path);
    QCOMPARE(w->dlg->windowTitle(), QString("trace.log - Zentaro"));
    QVERIFY2(w->info().contains("Opened trace.log (candump log): 40,000 frames."), qPrintable(w->info()));
    // The counters count the adapter's frames, not a file's.
    QCOMPARE(w->text(IDC_RECEIVED), QString("0"));
    QVERIFY(questions.isEmpty());
    const FrameRow& first = w->dlg->monitor().frames().store()[0];
    QCOMPARE(first.id, 0x100u);
    // The first line's stamp is 1700000000.000000 seconds, and times 1,000,000 that is the
    // expected microsecond count.
    QCOMPARE(uint64_t(first.hostMicros), uint64_t(1'700'000'000'000'000));

    // Clear Frame List forgets the file.
    w->click(IDC_CLEAR_LIST);
    QCOMPARE(w->dlg->shownCapture(), QString());
    QCOMPARE(w->dlg->windowTitle(), QString("Zentaro"));
}

void TestCaptureFile::filterAppliesToTheFile()
{
    // The filter is set before the file is opened, so it acts on rows as they arrive. One id in
    // four matches: 400 / 4 = 100 listed frames, while the known ids still count all four.
    w->dlg->monitor().moveToFilter({0x101});
    QVERIFY(w->dlg->openCapture(writeLog(dir, "filtered.log", candumpLines(400))));
    QTRY_VERIFY(!w->dlg->isLoadingCapture());
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(100));
    QCOMPARE(w->dlg->monitor().known().rowCount(), 4);
}

void TestCaptureFile::asksBeforeReplacingListedFrames()
{
    CanFrame frame;
    frame.id = 0x7;
    // One listed row is enough to make the next open ask.
    w->dlg->addFrameRow(frame, Direction::Outgoing);
    const QString path = writeLog(dir, "replace.log", candumpLines(10));

    answer = false;
    QVERIFY(!w->dlg->openCapture(path));
    // Comparing the whole list also proves that exactly one question was asked.
    QCOMPARE(questions, QStringList("Replace the frames in the frame list with replace.log?"));
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(1));

    answer = true;
    QVERIFY(w->dlg->openCapture(path));
    QTRY_VERIFY(!w->dlg->isLoadingCapture());
    // 10 and not 11: the row added by hand is gone.
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(10));
}

void TestCaptureFile::neverMixesWithTheLiveChannel()
{
    w->openQuiet();
    const QString path = writeLog(dir, "live.log", candumpLines(10));
    // A refusal must leave the channel open and the file unopened.
    answer = false;
    QVERIFY(!w->dlg->openCapture(path));
    QVERIFY(w->dlg->isChannelOpen());
    QVERIFY(questions.last().startsWith("The CAN channel is open. Close it and show live.log"));

    answer = true;
    QVERIFY(w->dlg->openCapture(path));
    // The channel is closed by the time openCapture returns, before the rows have loaded.
    QVERIFY(!w->dlg->isChannelOpen());
    QTRY_VERIFY(!w->dlg->isLoadingCapture());
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(10));

    // Opening the channel again asks before live frames join the file's.
    answer = false;
    w->click(IDC_OPEN);
    QVERIFY(!w->dlg->isChannelOpen());
    QCOMPARE(questions.last(), QString("The frame list shows live.log. Clear it for the live frames?"));
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(10));
    // With consent, the same click opens the channel, empties the list and forgets the file.
    answer = true;
    w->click(IDC_OPEN);
    QVERIFY(w->dlg->isChannelOpen());
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(0));
    QCOMPARE(w->dlg->shownCapture(), QString());
}

void TestCaptureFile::damagedFileSaysWhere()
{
    const QString path = writeLog(dir, "damaged.log", candumpLines(2) + "(1.0) can0 12#34\n" + candumpLines(5));
    QVERIFY(w->dlg->openCapture(path));
    QTRY_VERIFY(!w->dlg->isLoadingCapture());
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(2));
    QVERIFY2(w->info().contains("The file is damaged at line 3: "), qPrintable(w->info()));
    // A damaged file still counts as the one shown, because its first frames are in the list.
    QCOMPARE(w->dlg->shownCapture(), path);
}

void TestCaptureFile::unreadableFile()
{
    QVERIFY(!w->dlg->openCapture(dir.filePath("missing.log")));
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    QVERIFY(!w->dlg->openCapture(writeLog(dir, "elf.bin", "\x7f" "ELF")));
    QCOMPARE(w->messages.size(), 2);
    QVERIFY(w->messages[0].startsWith("Error: Could not open"));
    QVERIFY(w->messages[1].contains("not a capture file"));
    QCOMPARE(w->dlg->shownCapture(), QString());
}

void TestCaptureFile::notARegularFileIsRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("problem");
    QTest::newRow("fifo") << "fifo" << "is a FIFO (named pipe), not a regular file";
    QTest::newRow("folder") << "folder" << "is a folder, not a regular file";
}

// Opening a FIFO would wait for a writer with the window's thread: refused at once,
// saying what it is; the window stays as it was.
void TestCaptureFile::notARegularFileIsRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, problem);
    const QString path = dir.filePath("capture-" + kind);
    // Both calls fail if the name already exists, so each kind gets its own name in the shared
    // folder.
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(path));
    QVERIFY(!w->dlg->openCapture(path));
    QCOMPARE(w->messages.size(), 1);
    QVERIFY2(w->messages[0].contains(problem), qPrintable(w->messages[0]));
    QVERIFY(!w->dlg->isLoadingCapture());
    QCOMPARE(w->dlg->shownCapture(), QString());
}

void TestCaptureFile::howTheReadEndedIsSaid_data()
{
    // The enum travels as an int, which needs no metatype registration, and is cast back in the
    // test.
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<QString>("tail");  // after "Opened bus.log (candump log): 3,000 frames."
    QTest::newRow("complete") << int(ReadResult::End::Complete) << false << "";
    QTest::newRow("damaged") << int(ReadResult::End::Damaged) << false
                             << "\r\nThe file is damaged at line 3001: bad data bytes; the frames before it are shown.";
    QTest::newRow("changed while read")
        << int(ReadResult::End::Damaged) << true
        << "\r\nThe file changed while it was read; the frames read until then are shown.";
    QTest::newRow("cancelled") << int(ReadResult::End::Cancelled) << false
                               << "\r\nOpening was cancelled; the frames read until then are shown.";
}

// A file that shrinks while it is read (a rotated log) ends the read: the frames read
// until then stay, and the info box says what happened in so many words.
void TestCaptureFile::howTheReadEndedIsSaid()
{
    QFETCH(int, end);
    QFETCH(bool, changed);
    QFETCH(QString, tail);
    ReadResult result;
    result.end = ReadResult::End(end);
    // Every row carries this line and reason, so the rows other than "damaged" also prove that
    // neither leaks into a text where it does not belong.
    result.line = 3001;
    result.reason = "bad data bytes";
    result.fileChanged = changed;
    QCOMPARE(openedCaptureText("bus.log", "candump log", 3000, result),
             "Opened bus.log (candump log): 3,000 frames." + tail);
}

void TestCaptureFile::cancelKeepsWhatWasRead()
{
    // More rows than the reader may get ahead of the window, so it is still
    // reading when the cancel comes.
    FrameStore store;
    FrameRow row{};
    row.id = 0x321;
    row.dlc = 1;
    for (int i = 0; i < 1'300'000; ++i) {
        // Each row is 1 µs after the last, so the times rise steadily through the export.
        row.hostMicros = 1'700'000'000'000'000ull + uint64_t(i);
        store.append(&row, 1);
    }
    const QString path = dir.filePath("big.blf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(exportFrames(store, ExportFormat::Blf, file));
    // Closing flushes the buffered end of the file before the window reads it.
    file.close();

    QVERIFY(w->dlg->openCapture(path));
    // No event loop runs in this test between the open and the cancel. The cancel is a request:
    // loading ends later, which the wait below allows for.
    w->dlg->cancelCaptureLoad();
    QTRY_VERIFY_WITH_TIMEOUT(!w->dlg->isLoadingCapture(), 30'000);
    // Fewer than all is the whole claim, as the number read before the cancel depends on timing.
    QVERIFY(w->dlg->monitor().frames().store().size() < store.size());
    QVERIFY2(w->info().contains("Opening was cancelled"), qPrintable(w->info()));
}

void TestCaptureFile::dropAndButtonOpenFiles()
{
    const QString dropped = writeLog(dir, "dropped.log", candumpLines(3));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(dropped)});
    // Straight to the window: without a drag in progress the application would not deliver it.
    QObject* window = w->dlg.get();
    // The events keep a pointer to mime and do not own it, so it has to outlive both. They go
    // through a QObject pointer because event() is public there but protected in QWidget.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    window->event(&enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    window->event(&drop);
    QTRY_COMPARE(w->dlg->shownCapture(), dropped);
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(3));

    const QString chosen = writeLog(dir, "chosen.log", candumpLines(5));
    // The file is handed over if the offered filters include BLF. Without that entry the chooser
    // acts as cancelled and the wait below fails.
    w->prompt.toRead = [&](const QString& filters) {
        return filters.contains("*.blf") ? QStringList(chosen) : QStringList();
    };
    auto* button = w->dlg->findChild<QPushButton*>("openCapture");
    QVERIFY(button);
    QVERIFY(!button->accessibleName().isEmpty());
    QCOMPARE(button->shortcut(), QKeySequence(QKeySequence::Open));
    button->click();
    QTRY_COMPARE(w->dlg->shownCapture(), chosen);
    // 5 and not 8: the chosen file replaces the dropped one's rows.
    QCOMPARE(w->dlg->monitor().frames().store().size(), size_t(5));
}

// The Q_OBJECT class is defined in this .cpp, so moc's output has to be included below or its
// meta-object would be undefined at link time.
QTEST_MAIN(TestCaptureFile)
#include "test_opencapture.moc"
