// Finding adapters in a fake sysfs tree.
#include "test_serial_sysfs.h"

#include "drivers/serial/serialenumeration.h"
#include "drivers/serial/serialtext.h"

#include <QTest>

#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These tests run the serial driver's enumeration against FakeSysfs trees in temporary folders and
// check which ttys come back, in what order and with which serial and node. A tree test builds its
// tree first, adds ttys to it, and only then enumerates. Most go through enumerate(), which passes
// both roots as arguments; rootsFromEnvironment exports them instead and calls the overload
// without arguments. ttyNames needs no tree, as it checks the name rule alone. Ttys that do not
// qualify are expected to be missing from the list, not reported as errors.
QStringList namesOf(const std::vector<SerialDevice>& devices)
{
    QStringList names;
    for (const SerialDevice& device : devices)
        names.append(QString::fromStdString(device.name));
    return names;
}

std::vector<SerialDevice> enumerate(const FakeSysfs& tree)
{
    return enumerateSerialDevices(tree.sysfsRoot().toStdString(), tree.devRoot().toStdString());
}

}  // namespace

class TestSerialEnumeration final : public QObject {
    Q_OBJECT

private slots:
    void init();
    void keepsUsbTtysWithSerial();
    void serialFileText_data();
    void serialFileText();
    void onlyFtdiVendor_data();
    void onlyFtdiVendor();
    void attributeThatIsNoFile_data();
    void attributeThatIsNoFile();
    void ordersByTtyNumber();
    void ignoresDeviceLinksOutOfTheTree();
    void missingTreeGivesNothing();
    void rootsFromEnvironment();
    void ttyNames_data();
    void ttyNames();
};

void TestSerialEnumeration::init()
{
    // The environment belongs to the whole process, and exportRoots leaves both variables set.
    // Without this, a later test would inherit roots whose temporary folder is already deleted.
    qunsetenv("ZENTARO_SYSFS_ROOT");
    qunsetenv("ZENTARO_DEV_ROOT");
}

void TestSerialEnumeration::keepsUsbTtysWithSerial()
{
    FakeSysfs tree;
    QVERIFY(tree.isValid());
    tree.addUsbTty("ttyUSB0", "1-1", "A1B2C3\n");
    tree.addUsbTty("ttyUSB1", "1-2", QByteArray());  // no serial: the hub's must not be taken
    // ttyS0 hangs below devices/platform, so no folder above it describes a USB device.
    tree.addPlatformTty("ttyS0");
    tree.addUsbTty("ttyACM0", "1-3", "ACM77\n");
    // The link resolves from class/tty/ttyUSB7 to class/nowhere, which does not exist. One
    // dangling link must not spoil the rest of the listing.
    tree.addTtyWithDeviceLink("ttyUSB7", "../../nowhere");

    const auto devices = enumerate(tree);
    // ttyACM0 comes first although it was added last. A mismatch here ends the test, so the
    // indexing below is reached only with two devices.
    QCOMPARE(namesOf(devices), QStringList({"ttyACM0", "ttyUSB0"}));
    QCOMPARE(devices[0].serial, std::string("ACM77"));
    QCOMPARE(devices[1].serial, std::string("A1B2C3"));
    // The tree holds no file at this path: the node is put together from the dev root and the tty
    // name, and the device is listed all the same.
    QCOMPARE(QString::fromStdString(devices[1].node), tree.devRoot() + "/ttyUSB0");
}

void TestSerialEnumeration::serialFileText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("serial");  // empty: the device is left out

    QTest::newRow("newline") << QByteArray("A1B2C3\n") << "A1B2C3";
    QTest::newRow("no newline") << QByteArray("FT4XYZ") << "FT4XYZ";
    QTest::newRow("trailing blanks") << QByteArray("FT4XYZ \t\r\n") << "FT4XYZ";
    QTest::newRow("inner space") << QByteArray("AB 12\n") << "AB 12";
    // All 40 characters must come back; the enumeration itself does not shorten a serial.
    QTest::newRow("longer than a list buffer") << QByteArray(40, 'L') + "\n" << QString(40, 'L');
    // QByteArray("") is empty but not null, so addUsbTty does write a serial file, of zero bytes.
    // The null QByteArray() in keepsUsbTtysWithSerial writes none.
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("only a newline") << QByteArray("\n") << "";
    // The literal is split because a hex escape takes every hex digit that follows: "\x01CD" would
    // be read as one escape.
    QTest::newRow("control byte") << QByteArray("AB\x01" "CD\n") << "";
    QTest::newRow("not ASCII") << QByteArray("AB\xC3\xA9\n") << "";
    QTest::newRow("slash") << QByteArray("a/b\n") << "";
    QTest::newRow("dot dot") << QByteArray("../x\n") << "";
}

void TestSerialEnumeration::serialFileText()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, serial);

    FakeSysfs tree;
    QVERIFY(tree.isValid());
    tree.addUsbTty("ttyUSB0", "1-1", file);

    const auto devices = enumerate(tree);
    // The tree holds a single tty, so leaving it out means an empty list.
    if (serial.isEmpty()) {
        QVERIFY(devices.empty());
    } else {
        QCOMPARE(devices.size(), size_t(1));
        QCOMPARE(QString::fromStdString(devices[0].serial), serial);
    }
}

void TestSerialEnumeration::onlyFtdiVendor_data()
{
    QTest::addColumn<QByteArray>("vendor");
    QTest::addColumn<bool>("listed");

    QTest::newRow("FTDI") << QByteArray("0403\n") << true;
    QTest::newRow("FTDI, no newline") << QByteArray("0403") << true;
    QTest::newRow("another maker") << QByteArray("2341\n") << false;
    // The whole attribute has to match: 04031 begins with 0403 but is a different id.
    QTest::newRow("FTDI as a prefix") << QByteArray("04031\n") << false;
    QTest::newRow("empty") << QByteArray("") << false;
}

void TestSerialEnumeration::onlyFtdiVendor()
{
    QFETCH(QByteArray, vendor);
    QFETCH(bool, listed);
    FakeSysfs tree;
    QVERIFY(tree.isValid());
    // The serial is good in every row, so the vendor file alone decides the outcome.
    tree.addUsbTty("ttyUSB0", "1-1", "A1B2C3\n", vendor);
    QCOMPARE(enumerate(tree).size(), size_t(listed ? 1 : 0));
}

void TestSerialEnumeration::attributeThatIsNoFile_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("kind");

    QTest::newRow("serial is a FIFO") << "serial" << "fifo";
    QTest::newRow("serial is a folder") << "serial" << "folder";
    QTest::newRow("idVendor links to a FIFO") << "idVendor" << "fifo link";
}

// A FIFO where an attribute belongs would block an open for ever: the device is left
// out and the enumeration returns.
void TestSerialEnumeration::attributeThatIsNoFile()
{
    QFETCH(QString, attribute);
    QFETCH(QString, kind);
    FakeSysfs tree;
    QVERIFY(tree.isValid());
    // The null serial leaves the serial path free for the FIFO or folder made below.
    tree.addUsbTty("ttyUSB0", "1-1", QByteArray());
    // A good adapter beside the bad one shows that the listing goes on past it.
    tree.addUsbTty("ttyUSB1", "1-2", "GOOD1\n");
    const QString path = tree.usbDevicePath("1-1") + "/" + attribute;
    // addUsbTty has already written idVendor, and a symlink cannot be made over an existing file.
    // For serial there is nothing to remove and the result is ignored.
    QFile::remove(path);
    // In the link case the FIFO gets a name of its own beside the attribute, and idVendor becomes
    // a symlink to it. Otherwise the attribute's own path is used.
    const QString fifo = kind == "fifo link" ? tree.usbDevicePath("1-1") + "/fifo" : path;
    if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    if (kind == "fifo link")
        FakeSysfs::link("fifo", path);

    // The async policy forces a thread. A deferred call would run only inside get(), and wait_for
    // would never report it ready.
    auto listing = std::async(std::launch::async, [&tree] { return enumerate(tree); });
    const auto finished = [&listing] {
        return listing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    QTRY_VERIFY_WITH_TIMEOUT(finished(), 5000);
    if (!finished()) {
        // Let a hung open go, so the failure is reported rather than the test hanging.
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    QCOMPARE(namesOf(listing.get()), QStringList({"ttyUSB1"}));
}

void TestSerialEnumeration::ordersByTtyNumber()
{
    FakeSysfs tree;
    QVERIFY(tree.isValid());
    tree.addUsbTty("ttyUSB10", "1-1", "S10\n");
    tree.addUsbTty("ttyUSB2", "1-2", "S2\n");
    tree.addUsbTty("ttyUSB0", "1-3", "S0\n");

    // The numbers are compared as numbers: sorted as text, ttyUSB10 would come before ttyUSB2.
    QCOMPARE(namesOf(enumerate(tree)), QStringList({"ttyUSB0", "ttyUSB2", "ttyUSB10"}));
}

void TestSerialEnumeration::ignoresDeviceLinksOutOfTheTree()
{
    // A USB device with a serial, but outside the sysfs root the driver was given.
    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    FakeSysfs::writeFile(outside.path() + "/usb/idVendor", "0403\n");
    FakeSysfs::writeFile(outside.path() + "/usb/serial", "OUTSIDE\n");
    // The link's target has to exist, or this would only repeat the dangling link case. Walking up
    // two folders from it leads to usb, with a matching vendor and a serial.
    QDir().mkpath(outside.path() + "/usb/port/ttyUSB0");

    FakeSysfs tree;
    QVERIFY(tree.isValid());
    tree.addTtyWithDeviceLink("ttyUSB0", outside.path() + "/usb/port/ttyUSB0");

    QVERIFY(enumerate(tree).empty());
}

void TestSerialEnumeration::missingTreeGivesNothing()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QVERIFY(enumerateSerialDevices((empty.path() + "/none").toStdString(), "/dev").empty());
    // Here the root exists but has no class/tty below it, while the root above does not exist at
    // all.
    QVERIFY(enumerateSerialDevices(empty.path().toStdString(), "/dev").empty());
}

void TestSerialEnumeration::rootsFromEnvironment()
{
    FakeSysfs tree;
    QVERIFY(tree.isValid());
    tree.addUsbTty("ttyUSB3", "1-1", "ENV1\n");
    // This has to come before the call below, which is given no roots and can learn them only from
    // the environment.
    tree.exportRoots();

    const auto devices = enumerateSerialDevices();
    QCOMPARE(namesOf(devices), QStringList({"ttyUSB3"}));
    // The node shows that the dev root was taken from the environment too, not just the sysfs
    // root.
    QCOMPARE(QString::fromStdString(devices[0].node), tree.devRoot() + "/ttyUSB3");
}

void TestSerialEnumeration::ttyNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("usb");

    QTest::newRow("ttyUSB0") << "ttyUSB0" << true;
    QTest::newRow("ttyUSB12") << "ttyUSB12" << true;
    QTest::newRow("ttyACM3") << "ttyACM3" << true;
    // The prefix alone is not enough: at least one digit has to follow, and nothing but digits up
    // to the end.
    QTest::newRow("no number") << "ttyUSB" << false;
    QTest::newRow("letter after number") << "ttyUSB0a" << false;
    QTest::newRow("platform port") << "ttyS0" << false;
    QTest::newRow("console") << "tty1" << false;
    QTest::newRow("prefix inside") << "xttyUSB0" << false;
}

void TestSerialEnumeration::ttyNames()
{
    QFETCH(QString, name);
    QFETCH(bool, usb);
    QCOMPARE(isUsbTtyName(name.toStdString()), usb);
}

QTEST_GUILESS_MAIN(TestSerialEnumeration)
#include "test_serial_enum.moc"
