// Finding a driver library: short names, bare file names and paths, folder by folder.
#include "link/driverfiles.h"

#include <QTest>

#include <set>

// Runs findDriver over a table of cases: a row names the driver as it may be written, the files
// that exist and the path expected back. The disk is replaced by a predicate over the row's set of
// files, so the result depends on the row alone and no driver need be installed.
class TestDriverFiles final : public QObject {
    Q_OBJECT

private slots:
    void find_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("found");
        // The sim library is in both folders and the serial one only in the second, so the rows
        // tell folder order from mere presence.
        const QStringList both{"/build/libzentaro-sim.so", "/usr/lib/zentaro/libzentaro-sim.so",
                               "/usr/lib/zentaro/libzentaro-serial.so"};
        QTest::newRow("short name, first folder wins") << "sim" << both << "/build/libzentaro-sim.so";
        QTest::newRow("short name, second folder") << "serial" << both << "/usr/lib/zentaro/libzentaro-serial.so";
        // A short name in neither folder still comes back as a full file name, without a folder in
        // front.
        QTest::newRow("short name found nowhere") << "ftd2xx" << both << "libftd2xx.so";
        QTest::newRow("file name") << "libzentaro-sim.so" << both << "/build/libzentaro-sim.so";
        QTest::newRow("unknown name left to the system") << "libother.so" << both << "libother.so";
        QTest::newRow("a path stays") << "./libzentaro-sim.so" << both << "./libzentaro-sim.so";
        QTest::newRow("an absolute path stays") << "/opt/x.so" << QStringList{} << "/opt/x.so";
    }

    void find()
    {
        QFETCH(QString, driver);
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        std::set<std::string> files;
        for (const QString& file : present)
            files.insert(file.toStdString());
        const auto exists = [&files](const std::string& path) { return files.count(path) > 0; };
        QCOMPARE(QString::fromStdString(findDriver(driver.toStdString(), {"/build", "/usr/lib/zentaro"}, exists)),
                 found);
    }
};

QTEST_GUILESS_MAIN(TestDriverFiles)
#include "test_driverfiles.moc"
