// Command-line options and where a driver name leads.
#include "app/commandline.h"

#include <QTest>

#include <set>

Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("driver");
        QTest::newRow("none") << QStringList() << CommandLine::Action::Run << "serial";
        QTest::newRow("simulate") << QStringList("--simulate") << CommandLine::Action::Run << "sim";
        QTest::newRow("driver name") << QStringList({"--driver", "ftd2xx"}) << CommandLine::Action::Run << "ftd2xx";
        QTest::newRow("driver path") << QStringList("--driver=/opt/x/libd2xx.so") << CommandLine::Action::Run
                                     << "/opt/x/libd2xx.so";
        QTest::newRow("driver without value") << QStringList("--driver") << CommandLine::Action::Error << "serial";
        QTest::newRow("help") << QStringList({"--version", "--help"}) << CommandLine::Action::Help << "serial";
        QTest::newRow("version") << QStringList("-v") << CommandLine::Action::Version << "serial";
        QTest::newRow("unknown") << QStringList("--frobnicate") << CommandLine::Action::Error << "serial";
    }

    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, driver);
        std::vector<std::string> argv{"zentaro"};
        for (const QString& arg : args)
            argv.push_back(arg.toStdString());
        const CommandLine line = parseCommandLine(argv);
        QCOMPARE(line.action, action);
        QCOMPARE(QString::fromStdString(line.driver), driver);
        QCOMPARE(line.error.empty(), action != CommandLine::Action::Error);
    }

    void driverResolution_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("next to the executable") << "serial" << "/b/libzentaro-serial.so";
        QTest::newRow("installed folder") << "sim" << "/b/../lib/zentaro/libzentaro-sim.so";
        QTest::newRow("system search") << "ftd2xx" << "libftd2xx.so";
        QTest::newRow("path as given") << "./libmine.so" << "./libmine.so";
    }

    void driverResolution()
    {
        QFETCH(QString, driver);
        QFETCH(QString, resolved);
        const std::set<std::string> files{"/b/libzentaro-serial.so", "/b/../lib/zentaro/libzentaro-sim.so"};
        const std::string path = resolveDriver(driver.toStdString(), "/b",
                                               [&](const std::string& file) { return files.count(file) > 0; });
        QCOMPARE(QString::fromStdString(path), resolved);
    }
};

QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
