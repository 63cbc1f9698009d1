// What outlives the window: the remembered settings and the saved frame list.
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// Asks QSettings for the path without writing anything. The organisation and application names
// must match those the window stores under, or the tests would prepare a file it does not read.
QString settingsFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Brelkin", "Zentaro").fileName();
}

// The marker keeps a file that is absent apart from one that is empty, which
// exportEmptyListAndCancel relies on.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The default dlc of 0xFF means "as many as there are bytes". A remote frame passes its own: no
// bytes and dlc 3 gives a request for three bytes. Callers give at most eight bytes, as the copy
// loop does not check.
CanFrame frame(uint32_t id, uint8_t flags, std::initializer_list<uint8_t> bytes, uint8_t dlc = 0xFF)
{
    CanFrame f;
    f.id = id;
    f.flags = flags;
    f.dlc = dlc == 0xFF ? static_cast<uint8_t>(bytes.size()) : dlc;
    int i = 0;
    for (uint8_t b : bytes)
        f.data[i++] = b;
    return f;
}

}  // namespace

// The tests share no members: each builds its own WindowFixture, often twice to stand for two runs
// of the program. What carries over between those runs is the settings file, which init() removes
// before each test.
class TestPersistence : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs none of the test functions if this slot fails, so without the redirected folder
    // no test gets to delete or write settings.
    void initTestCase()
    {
        // The settings live in a folder of the test's own, never the user's.
        QVERIFY(qEnvironmentVariable("XDG_CONFIG_HOME").contains("test_persistence-config"));
    }

    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void firstRunLeavesTheFormEmpty()
    {
        WindowFixture w;
        // Empty and not "0x0": a store without the form's values is treated differently from one
        // holding a zero, as the rows of damagedStoreLoads show.
        QCOMPARE(w.text(IDC_IDENTIFIER), QString());
        for (int i = 0; i < 8; ++i)
            QCOMPARE(w.text(IDC_DATA0 + i), QString());
        QVERIFY(!w.get<QCheckBox>(IDC_EXTENDED)->isChecked());
        QVERIFY(!w.get<QCheckBox>(IDC_RTR)->isChecked());
        QCOMPARE(w.text(IDC_DEVICE), QString());
        QCOMPARE(w.text(IDC_BITRATE), QString());
    }

    void roundTrip()
    {
        {
            // The inner block destroys the first window before the file is read, so what follows
            // sees just what the exit stored.
            WindowFixture w;
            w.type(IDC_IDENTIFIER, "0x7FF");
            w.type(IDC_DATA0, "1");
            w.type(IDC_DATA0 + 1, "0x02");
            w.type(IDC_DEVICE, "ZT4A7702");
            w.type(IDC_BITRATE, "0x03:0x1C");
            w.get<QCheckBox>(IDC_RTR)->setChecked(true);
            w.click(IDC_EXIT);
        }
        QSettings stored(settingsFile(), QSettings::IniFormat);
        QCOMPARE(stored.value("canid").toInt(), 0x7FF);
        // Two data fields were filled in, so the count is 2. The unused fields are stored as 0,
        // and the count is what tells them from typed zeros.
        QCOMPARE(stored.value("nDataBytes").toInt(), 2);
        QCOMPARE(stored.value("data1").toInt(), 2);
        QCOMPARE(stored.value("data7").toInt(), 0);
        QCOMPARE(stored.value("bRTR").toInt(), 1);
        QCOMPARE(stored.value("bExtended").toInt(), 0);

        WindowFixture w;
        // Numbers come back in the form's own notation: 0x7FF as 0x7ff, 1 as 0x1 and 0x02 as 0x2.
        // The device and bit rate are text and return as typed.
        QCOMPARE(w.text(IDC_IDENTIFIER), QString("0x7ff"));
        QCOMPARE(w.text(IDC_DATA0), QString("0x1"));
        QCOMPARE(w.text(IDC_DATA0 + 1), QString("0x2"));
        // Index 2 lies beyond the stored count of 2, so the field is empty rather than 0x0.
        QCOMPARE(w.text(IDC_DATA0 + 2), QString());
        QVERIFY(w.get<QCheckBox>(IDC_RTR)->isChecked());
        QVERIFY(!w.get<QCheckBox>(IDC_EXTENDED)->isChecked());
        QCOMPARE(w.text(IDC_DEVICE), QString("ZT4A7702"));
        QCOMPARE(w.text(IDC_BITRATE), QString("0x03:0x1C"));
    }

    void savedDeviceNotAttached()
    {
        {
            // The block ends the QSettings object, which writes its values to disk before the
            // window loads them.
            QSettings stored(settingsFile(), QSettings::IniFormat);
            stored.setValue("DeviceSerial", "GONE0001");
            stored.setValue("Baudrate", "500");
        }
        WindowFixture w;
        // A remembered device is shown although it is not attached, and the error waits until Open
        // is clicked.
        QCOMPARE(w.text(IDC_DEVICE), QString("GONE0001"));
        w.click(IDC_OPEN);
        QCOMPARE(w.messages, QStringList("Error: Opening selected device."));
    }

    void damagedStoreLoads_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("data0");
        // A value that is no number loads as 0. The identifier then shows 0x0, because the file
        // does hold form values, and a count of 0 leaves the data fields empty.
        QTest::newRow("text for numbers") << QByteArray("[General]\ncanid=hello\nnDataBytes=two\ndata0=x\n")
                                          << "0x0" << "";
        QTest::newRow("out of range") << QByteArray("[General]\ncanid=99999999999\nnDataBytes=300\ndata0=4096\n")
                                      << "0x0" << "";
        // -1 becomes the 32-bit pattern 0xffffffff, shown as it is, while a count of -1 shows no
        // data.
        QTest::newRow("negative") << QByteArray("[General]\ncanid=-1\nnDataBytes=-1\ndata0=5\n") << "0xffffffff"
                                  << "";
        // 257 is 0x101, whose low byte is 1, so one data field is shown: 255 as 0xff.
        QTest::newRow("dlc low byte") << QByteArray("[General]\ncanid=0x10\nnDataBytes=257\ndata0=255\n") << "0x10"
                                      << "0xff";
        // The second string is one byte over the 512 that the test allows, and the first is far
        // over.
        QTest::newRow("huge strings") << QByteArray("[General]\nDeviceSerial=" + QByteArray(10000, 'A')
                                                    + "\nBaudrate=" + QByteArray(513, 'B') + "\n")
                                      << "0x0" << "";
        // 010 is read as ten, hence 0xa, where octal would give 8. 08 is not valid octal at all,
        // yet must load as 8. The 0x prefix still selects hex.
        QTest::newRow("leading zeros are decimal")
            << QByteArray("[General]\ncanid=010\nnDataBytes=2\ndata0=08\ndata1=0x0A\n") << "0xa" << "0x8";
        // Only the companion windows' groups: the form's values were never saved.
        QTest::newRow("companion groups only") << QByteArray("[TransmitTable]\nrows=x\n[Analysis]\ngeometry=y\n")
                                               << "" << "";
        // A file that does not parse is set aside: a first run's empty form.
        QTest::newRow("binary junk") << QByteArray("\x00\xff[General\ncanid=\x01\x02\n=\n[", 16) << "" << "";
    }

    void damagedStoreLoads()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, identifier);
        QFETCH(QString, data0);
        // QFile does not create folders, and on a fresh configuration folder this one may not
        // exist yet.
        QDir().mkpath(QFileInfo(settingsFile()).path());
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        WindowFixture w;
        QCOMPARE(w.text(IDC_IDENTIFIER), identifier);
        QCOMPARE(w.text(IDC_DATA0), data0);
        // Checked for every row, though the "huge strings" row is the one that puts it to the
        // test.
        QVERIFY(w.text(IDC_DEVICE).size() <= 512);
        QVERIFY(w.text(IDC_BITRATE).size() <= 512);
    }

    // A damaged file is kept as it was, said once, and a new file is saved on exit.
    void damagedFileSetAside()
    {
        const QByteArray junk = QByteArray(200 * 1024, '\x01');
        QDir().mkpath(QFileInfo(settingsFile()).path());
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(junk);
        file.close();
        const QString copy = settingsFile() + ".damaged";
        {
            WindowFixture w;
            // A count of exactly one shows that the info box names the copy and does not repeat
            // itself.
            QCOMPARE(w.info().count(copy), 1);
            QCOMPARE(w.text(IDC_IDENTIFIER), QString());
            w.type(IDC_IDENTIFIER, "0x42");
            w.click(IDC_EXIT);
        }
        QCOMPARE(readAll(copy), junk);
        // The exit wrote a fresh, readable file in place of the damaged one, so the second window
        // has nothing to report and loads 0x42.
        QCOMPARE(QSettings(settingsFile(), QSettings::IniFormat).value("canid").toInt(), 0x42);
        WindowFixture w;
        QVERIFY(!w.info().contains(".damaged"));
        QCOMPARE(w.text(IDC_IDENTIFIER), QString("0x42"));
        // The copy has a name of its own beside the settings, so it is removed here and not left
        // for later tests.
        QFile::remove(copy);
    }

    void exportText_data()
    {
        // Both names must end in the same trace.txt: the extension is added when it is missing and
        // not doubled when it is there.
        QTest::addColumn<QString>("name");
        QTest::newRow("extension added") << "trace";
        QTest::newRow("as named") << "trace.txt";
    }

    void exportText()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        WindowFixture w;
        w.dlg->addFrameRow(frame(0x123, 0, {0x11, 0x22}), Direction::Outgoing);
        w.dlg->addFrameRow(frame(0x123, FRAME_REMOTE, {}, 3), Direction::Incoming);
        w.dlg->addFrameRow(frame(0x1FFFFFFF, FRAME_EXTENDED, {1, 2, 3, 4, 5, 6, 7, 8}), Direction::Incoming);
        w.savePath = dir.filePath(name);
        w.save();
        QCOMPARE(w.messages, QStringList());
        // The remote frame's line stops after its length, with neither data bytes nor the closing
        // 0000 field. Lines end in CR LF, and ids take eight digits for standard and extended
        // frames alike.
        QCOMPARE(readAll(dir.filePath("trace.txt")),
                 QByteArray("Out S  00000123 2 11 22  0000\r\n"
                            "In SR 00000123 3\r\n"
                            "In E  1FFFFFFF 8 01 02 03 04 05 06 07 08  0000\r\n"));
    }

    void exportEmptyListAndCancel()
    {
        QTemporaryDir dir;
        WindowFixture w;
        w.savePath = QString();  // the operator cancels
        w.save();
        QVERIFY(w.messages.isEmpty());
        w.savePath = dir.filePath("empty.txt");
        w.save();
        // An empty list still creates a file. Had none been written, readAll would return its
        // marker and the comparison would fail.
        QCOMPARE(readAll(w.savePath), QByteArray());
    }

    void exportFormatFollowsTheFilter()
    {
        QTemporaryDir dir;
        WindowFixture w;
        w.dlg->addFrameRow(frame(0x123, 0, {0x11, 0x22}), Direction::Incoming);
        w.saveFilter = "candump log (*.log)";
        w.savePath = dir.filePath("trace");
        w.save();
        QVERIFY(readAll(dir.filePath("trace.log")).contains(" can0 123#1122"));
        // The path still has no extension, so the new filter alone turns the same name into
        // trace.asc.
        w.saveFilter = "Vector ASC (*.asc)";
        w.save();
        const QByteArray asc = readAll(dir.filePath("trace.asc"));
        // The two keywords differ in the case of their b, and contains() is case sensitive.
        QVERIFY(asc.contains("Begin Triggerblock"));
        QVERIFY(asc.contains("End TriggerBlock"));
    }

    // A save that cannot be written says so and leaves an existing file as it was.
    void exportFailureKeepsTheOldFile()
    {
        QTemporaryDir dir;
        QString path = dir.filePath("kept.txt");
        if (geteuid() == 0) {
            path = "/proc/version";  // permissions do not bind root; this folder takes no new file
        } else {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old trace\r\n");
            old.close();
            // Both the file and its folder are locked. With a writable file the save could replace
            // it in place, as saveIntoReadOnlyFolder shows, and with a writable folder a new file
            // could take its name.
            QFile::setPermissions(path, QFile::ReadOwner);
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        }
        const QByteArray before = readAll(path);
        WindowFixture w;
        w.dlg->addFrameRow(frame(0x1, 0, {1}), Direction::Incoming);
        w.savePath = path;
        w.save();
        // Comes before the checks, since a failing one returns at once and the temporary folder
        // could then not be removed.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages.first().contains(path), qPrintable(w.messages.first()));
        QCOMPARE(readAll(path), before);
    }

    // The file holds exactly the rows listed when it was chosen, whatever the
    // operator and the bus do while it is written.
    void saveIsASnapshot()
    {
        QTemporaryDir dir;
        WindowFixture w;
        constexpr size_t LISTED = 300000;
        for (size_t i = 0; i < LISTED; ++i) {
            FrameRow row = FrameRow{};
            row.id = static_cast<uint32_t>(i & 0x7FF);
            row.dlc = 4;
            // The low four bytes of the index become the data, so each row can be told from the
            // others. The last index, 299,999, is 0x493DF: the bytes DF 93 04 00 on a
            // little-endian machine, and the id 0x493DF & 0x7FF = 0x3DF.
            std::memcpy(row.data, &i, 4);
            w.dlg->capture().add(row, true);
        }
        // Rows go straight to the capture here, so they must be flushed into the list before Save
        // takes what is listed.
        QVERIFY(w.dlg->capture().flush());
        // The queued click waits until events are next processed instead of clearing the list
        // here, before Save is pressed.
        QMetaObject::invokeMethod(w.get<QAbstractButton>(IDC_CLEAR_LIST), "click", Qt::QueuedConnection);
        w.savePath = dir.filePath("all.txt");
        w.click(IDC_SAVE_LIST);
        QVERIFY(w.dlg->isSaving());
        // More rows, a second Save and Exit while the first is written.
        w.dlg->addFrameRow(frame(0x7, 0, {7}), Direction::Incoming);
        w.savePath = dir.filePath("second.txt");
        w.click(IDC_SAVE_LIST);
        w.click(IDC_EXIT);
        // Either state is right: Exit waits while the save is running, but the save may already
        // have finished by now.
        QVERIFY(w.dlg->isVisible() || !w.dlg->isSaving());
        QTRY_VERIFY_WITH_TIMEOUT(!w.dlg->isSaving(), 60000);
        QTRY_VERIFY(!w.dlg->isVisible());  // the deferred exit
        // The one message comes from the second Save, which is refused and leaves no second.txt.
        // Exit during the save adds no message.
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages.first().contains("still being saved"), qPrintable(w.messages.first()));
        QVERIFY(!QFile::exists(dir.filePath("second.txt")));
        const QList<QByteArray> lines = readAll(dir.filePath("all.txt")).split('\n');
        QCOMPARE(size_t(lines.size()), LISTED + 1);  // the last line's end leaves an empty part
        QCOMPARE(lines[LISTED - 1], QByteArray("In S  000003DF 4 DF 93 04 00  0000\r"));
    }

    // Typing a name without its extension over an existing file asks first.
    void overwriteIsAsked()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath("frames.txt");
        QFile old(existing);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old trace\r\n");
        old.close();
        WindowFixture w;
        w.dlg->addFrameRow(frame(0x1, 0, {1}), Direction::Incoming);
        // The window turns this into frames.txt, a name the operator did not type, so it has to
        // ask about the existing file itself.
        w.savePath = dir.filePath("frames");
        w.answer = false;
        w.save();
        QCOMPARE(w.questions.size(), 1);
        QVERIFY2(w.questions.first().contains("frames.txt already exists"), qPrintable(w.questions.first()));
        QCOMPARE(readAll(existing), QByteArray("old trace\r\n"));
        w.answer = true;
        w.save();
        QCOMPARE(readAll(existing), QByteArray("In S  00000001 1 01  0000\r\n"));
        // A name the chooser returned whole was confirmed there.
        w.savePath = existing;
        w.save();
        // Still two questions, one for each earlier save under the short name.
        QCOMPARE(w.questions.size(), 2);
        // Only the frame listed after the last save is asked about on exit.
        w.dlg->addFrameRow(frame(0x2, 0, {2}), Direction::Incoming);
        w.click(IDC_EXIT);
        // The count is 1 and not 2, because the first frame is in the saved file. The answer is
        // still true, so the exit goes ahead.
        QCOMPARE(w.questions.last(), QString("The frame list holds 1 frames that were not saved. Exit anyway?"));
    }

    // A writable file in a folder the operator cannot write to is replaced in place.
    void saveIntoReadOnlyFolder()
    {
        if (geteuid() == 0)
            QSKIP("permissions do not bind root");
        QTemporaryDir dir;
        const QString path = dir.filePath("kept.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old text is longer on purpose: if the file were not cut to the new length, its tail
        // would show in the final comparison.
        old.write("old trace, longer than the new one\r\n");
        old.close();
        // Without write permission on the folder no new file can be made beside the old one. The
        // file itself stays writable, so its contents can be replaced.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        WindowFixture w;
        w.dlg->addFrameRow(frame(0x1, 0, {1}), Direction::Incoming);
        w.savePath = path;
        w.save();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(w.messages, QStringList());
        QCOMPARE(readAll(path), QByteArray("In S  00000001 1 01  0000\r\n"));
    }

    // A write the system refuses is reported with the system's reason.
    void writeFailureGivesTheReason()
    {
        QTemporaryDir dir;
        WindowFixture w;
        // Even an empty row takes more than ten characters of text, so 20,000 of them are well
        // past the 65,536 bytes allowed below.
        for (int i = 0; i < 20000; ++i)
            w.dlg->capture().add(FrameRow{}, true);
        QVERIFY(w.dlg->capture().flush());
        w.savePath = dir.filePath("big.txt");
        // Files may not grow past 64 KB: writes beyond fail with EFBIG.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        // Just the soft limit is lowered. The hard limit stays, so an ordinary user may raise the
        // soft one again afterwards.
        rlimit limited = old;
        limited.rlim_cur = 65536;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
        w.save();
        // Restored before any check can return early, as the limit holds for the whole process and
        // would hit later tests too.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages.first().startsWith("Error: Could not write"), qPrintable(w.messages.first()));
        QVERIFY2(w.messages.first().endsWith(QString::fromLocal8Bit(strerror(EFBIG))), qPrintable(w.messages.first()));
        // The part that did fit is not left behind under the chosen name.
        QVERIFY(!QFile::exists(w.savePath));
    }

    // Log to file streams what is listed from then on; stopping closes the trace.
    void liveLogFromTheWindow()
    {
        QTemporaryDir dir;
        WindowFixture w;
        w.dlg->addFrameRow(frame(0x100, 0, {0}), Direction::Incoming);  // before the log: not in it
        auto* button = w.dlg->findChild<QPushButton*>("logToFile");
        QVERIFY(button);
        QCOMPARE(button->text(), QString("Log to file"));
        w.saveFilter = "Vector ASC (*.asc)";
        w.savePath = dir.filePath("live");
        button->click();
        QCOMPARE(button->text(), QString("Stop log"));
        w.dlg->addFrameRow(frame(0x123, 0, {0x11, 0x22}), Direction::Incoming);
        w.dlg->addFrameRow(frame(0x1FFFFFFF, FRAME_EXTENDED, {1}), Direction::Outgoing);
        auto* status = w.dlg->findChild<QLabel*>("logStatus");
        // The count is waited for because it may lag behind the rows. It is 2 because the frame
        // listed before the log started is not counted.
        QTRY_VERIFY2(status->text().contains("live.asc: 2 frames"), qPrintable(status->text()));
        button->click();
        QCOMPARE(button->text(), QString("Log to file"));
        // The closing line marks the trace as complete, so the file is read for the other checks
        // after it has appeared.
        QTRY_VERIFY(readAll(dir.filePath("live.asc")).endsWith("End TriggerBlock\n"));
        const QByteArray trace = readAll(dir.filePath("live.asc"));
        QVERIFY(!trace.contains(" 100 "));
        QVERIFY(trace.contains(" 1  123             Rx   d 2 11 22\n"));
        // Extended ids carry an x suffix in ASC, and the outgoing frame is marked Tx.
        QVERIFY(trace.contains(" 1  1FFFFFFFx       Tx   d 1 01\n"));
        QCOMPARE(w.messages, QStringList());
    }

    // With triggers, only what lies between a start and a stop reaches the file; the
    // triggers are remembered for the next log.
    void liveLogOnTriggers()
    {
        QTemporaryDir dir;
        WindowFixture w;
        auto* button = w.dlg->findChild<QPushButton*>("logToFile");
        w.saveFilter = "candump log (*.log)";
        w.savePath = dir.filePath("triggered");
        // Logging starts at id 123 with a first data byte of 11 and stops at id 124. The start
        // frame below carries 11 22, so a condition need not cover all the data.
        w.prompt.triggers = LogTriggers{"123#11", "124", 0, 0};
        button->click();
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.join('|')));
        auto* status = w.dlg->findChild<QLabel*>("logStatus");
        QTRY_VERIFY2(status->text().startsWith("Waiting for 123#11"), qPrintable(status->text()));
        // The five frames fall before the start, on it, between, on the stop and after it. Both
        // trigger frames belong to the log, so 123, 200 and 124 are kept while 100 and 300 are
        // left out.
        w.dlg->addFrameRow(frame(0x100, 0, {0}), Direction::Incoming);
        w.dlg->addFrameRow(frame(0x123, 0, {0x11, 0x22}), Direction::Incoming);
        w.dlg->addFrameRow(frame(0x200, 0, {2}), Direction::Outgoing);
        w.dlg->addFrameRow(frame(0x124, 0, {}), Direction::Incoming);
        w.dlg->addFrameRow(frame(0x300, 0, {3}), Direction::Incoming);
        // The stop has to be reported before the button is clicked, or the log could be ended by
        // hand and not by its trigger.
        QTRY_VERIFY2(w.info().contains("Log to file:") && w.info().contains("stop"), qPrintable(w.info()));
        button->click();
        QTRY_VERIFY(readAll(dir.filePath("triggered.log")).contains("124#"));
        const QByteArray log = readAll(dir.filePath("triggered.log"));
        QVERIFY2(log.contains(" 123#1122") && log.contains(" 200#02"), log.constData());
        QVERIFY2(!log.contains(" 100#") && !log.contains(" 300#"), log.constData());
        QVERIFY2(w.info().contains("start trigger 123#11"), qPrintable(w.info()));

        // Offered again next time; a condition that does not parse is refused.
        w.prompt.triggers = LogTriggers{"12G", "", 0, 0};
        button->click();
        QCOMPARE(w.prompt.offeredTriggers.startOn, QString("123#11"));
        QCOMPARE(w.prompt.offeredTriggers.stopOn, QString("124"));
        // The unchanged caption shows that no log was started.
        QCOMPARE(button->text(), QString("Log to file"));
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages.first().startsWith("Error: Start on: "), qPrintable(w.messages.first()));
    }

    void exportIntoMissingFolder()
    {
        QTemporaryDir dir;
        WindowFixture w;
        w.savePath = dir.filePath("no/such/folder/trace.txt");
        w.save();
        QCOMPARE(w.messages.size(), 1);
        // Missing folders are not created for the operator. The wording differs from the "Could
        // not write" of a save that fails partway.
        QVERIFY(w.messages.first().startsWith("Error: Could not create"));
    }
};

QTEST_MAIN(TestPersistence)
#include "test_persistence.moc"
