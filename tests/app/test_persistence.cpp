// What outlives the window: the remembered settings and the saved frame list.
#include "windowfixture.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

QString settingsFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Brelkin", "Zentaro").fileName();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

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

class TestPersistence : public QObject {
    Q_OBJECT

private slots:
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
        QCOMPARE(stored.value("nDataBytes").toInt(), 2);
        QCOMPARE(stored.value("data1").toInt(), 2);
        QCOMPARE(stored.value("data7").toInt(), 0);
        QCOMPARE(stored.value("bRTR").toInt(), 1);
        QCOMPARE(stored.value("bExtended").toInt(), 0);

        WindowFixture w;
        QCOMPARE(w.text(IDC_IDENTIFIER), QString("0x7ff"));
        QCOMPARE(w.text(IDC_DATA0), QString("0x1"));
        QCOMPARE(w.text(IDC_DATA0 + 1), QString("0x2"));
        QCOMPARE(w.text(IDC_DATA0 + 2), QString());
        QVERIFY(w.get<QCheckBox>(IDC_RTR)->isChecked());
        QVERIFY(!w.get<QCheckBox>(IDC_EXTENDED)->isChecked());
        QCOMPARE(w.text(IDC_DEVICE), QString("ZT4A7702"));
        QCOMPARE(w.text(IDC_BITRATE), QString("0x03:0x1C"));
    }

    void savedDeviceNotAttached()
    {
        {
            QSettings stored(settingsFile(), QSettings::IniFormat);
            stored.setValue("DeviceSerial", "GONE0001");
            stored.setValue("Baudrate", "500");
        }
        WindowFixture w;
        QCOMPARE(w.text(IDC_DEVICE), QString("GONE0001"));
        w.click(IDC_OPEN);
        QCOMPARE(w.messages, QStringList("Error: Opening selected device."));
    }

    void damagedStoreLoads_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("data0");
        QTest::newRow("text for numbers") << QByteArray("[General]\ncanid=hello\nnDataBytes=two\ndata0=x\n")
                                          << "0x0" << "";
        QTest::newRow("out of range") << QByteArray("[General]\ncanid=99999999999\nnDataBytes=300\ndata0=4096\n")
                                      << "0x0" << "";
        QTest::newRow("negative") << QByteArray("[General]\ncanid=-1\nnDataBytes=-1\ndata0=5\n") << "0xffffffff"
                                  << "";
        QTest::newRow("dlc low byte") << QByteArray("[General]\ncanid=0x10\nnDataBytes=257\ndata0=255\n") << "0x10"
                                      << "0xff";
        QTest::newRow("huge strings") << QByteArray("[General]\nDeviceSerial=" + QByteArray(10000, 'A')
                                                    + "\nBaudrate=" + QByteArray(513, 'B') + "\n")
                                      << "0x0" << "";
        QTest::newRow("leading zeros are decimal")
            << QByteArray("[General]\ncanid=010\nnDataBytes=2\ndata0=08\ndata1=0x0A\n") << "0xa" << "0x8";
        // A file that does not parse is set aside: a first run's empty form.
        QTest::newRow("binary junk") << QByteArray("\x00\xff[General\ncanid=\x01\x02\n=\n[", 16) << "" << "";
    }

    void damagedStoreLoads()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, identifier);
        QFETCH(QString, data0);
        QDir().mkpath(QFileInfo(settingsFile()).path());
        QFile file(settingsFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        WindowFixture w;
        QCOMPARE(w.text(IDC_IDENTIFIER), identifier);
        QCOMPARE(w.text(IDC_DATA0), data0);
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
            QCOMPARE(w.info().count(copy), 1);
            QCOMPARE(w.text(IDC_IDENTIFIER), QString());
            w.type(IDC_IDENTIFIER, "0x42");
            w.click(IDC_EXIT);
        }
        QCOMPARE(readAll(copy), junk);
        QCOMPARE(QSettings(settingsFile(), QSettings::IniFormat).value("canid").toInt(), 0x42);
        WindowFixture w;
        QVERIFY(!w.info().contains(".damaged"));
        QCOMPARE(w.text(IDC_IDENTIFIER), QString("0x42"));
        QFile::remove(copy);
    }

    void exportText_data()
    {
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
        w.click(IDC_SAVE_LIST);
        QCOMPARE(w.messages, QStringList());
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
        w.click(IDC_SAVE_LIST);
        QVERIFY(w.messages.isEmpty());
        w.savePath = dir.filePath("empty.txt");
        w.click(IDC_SAVE_LIST);
        QCOMPARE(readAll(w.savePath), QByteArray());
    }

    void exportFormatFollowsTheFilter()
    {
        QTemporaryDir dir;
        WindowFixture w;
        w.dlg->addFrameRow(frame(0x123, 0, {0x11, 0x22}), Direction::Incoming);
        w.saveFilter = "candump log (*.log)";
        w.savePath = dir.filePath("trace");
        w.click(IDC_SAVE_LIST);
        QVERIFY(readAll(dir.filePath("trace.log")).contains(" can0 123#1122"));
        w.saveFilter = "Vector ASC (*.asc)";
        w.click(IDC_SAVE_LIST);
        const QByteArray asc = readAll(dir.filePath("trace.asc"));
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
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        }
        const QByteArray before = readAll(path);
        WindowFixture w;
        w.dlg->addFrameRow(frame(0x1, 0, {1}), Direction::Incoming);
        w.savePath = path;
        w.click(IDC_SAVE_LIST);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages.first().contains(path), qPrintable(w.messages.first()));
        QCOMPARE(readAll(path), before);
    }

    void exportIntoMissingFolder()
    {
        QTemporaryDir dir;
        WindowFixture w;
        w.savePath = dir.filePath("no/such/folder/trace.txt");
        w.click(IDC_SAVE_LIST);
        QCOMPARE(w.messages.size(), 1);
        QVERIFY(w.messages.first().startsWith("Error: Could not create"));
    }
};

QTEST_MAIN(TestPersistence)
#include "test_persistence.moc"
