// Command-line options and where a driver name leads.
#include "app/commandline.h"
#include "app/driverprobe.h"
#include "settings/settingsstore.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <set>

// Table-driven checks of how arguments become an action, a driver name and a capture file, and of
// how a driver name becomes a library path. Each _data function fills rows that Qt Test feeds one
// at a time to the slot of the same name, which fetches the columns by their string names, so name
// and type must agree in both places. Driver lookup asks a predicate over a fixed set of paths,
// while the capture file and loader checks touch the real file system. The metatype declaration
// lets an action be a column value.
Q_DECLARE_METATYPE(CommandLine::Action)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void options_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<CommandLine::Action>("action");
        QTest::addColumn<QString>("driver");
        // Serial is the default driver, and the rows that end in Help, Version or Error expect it
        // too: such a parse leaves the driver name alone.
        QTest::newRow("none") << QStringList() << CommandLine::Action::Run << "serial";
        QTest::newRow("simulate") << QStringList("--simulate") << CommandLine::Action::Run << "sim";
        QTest::newRow("driver name") << QStringList({"--driver", "ftd2xx"}) << CommandLine::Action::Run << "ftd2xx";
        QTest::newRow("driver path") << QStringList("--driver=/opt/x/libd2xx.so") << CommandLine::Action::Run
                                     << "/opt/x/libd2xx.so";
        QTest::newRow("driver without value") << QStringList("--driver") << CommandLine::Action::Error << "serial";
        // Help wins although --version comes first.
        QTest::newRow("help") << QStringList({"--version", "--help"}) << CommandLine::Action::Help << "serial";
        QTest::newRow("version") << QStringList("-v") << CommandLine::Action::Version << "serial";
        QTest::newRow("unknown") << QStringList("--frobnicate") << CommandLine::Action::Error << "serial";
        QTest::newRow("lone dash") << QStringList("-") << CommandLine::Action::Error << "serial";
        // -platform is a Qt option that takes the next word, so the parser has to step over both
        // and still see --simulate behind them.
        QTest::newRow("toolkit option with its value") << QStringList({"-platform", "offscreen", "--simulate"})
                                                       << CommandLine::Action::Run << "sim";
        QTest::newRow("toolkit theme with its value") << QStringList({"-platformtheme", "gtk3"})
                                                      << CommandLine::Action::Run << "serial";
    }

    void options()
    {
        QFETCH(QStringList, args);
        QFETCH(CommandLine::Action, action);
        QFETCH(QString, driver);
        // Slot 0 holds the program name, as in main; it must not be taken for a capture file.
        std::vector<std::string> argv{"zentaro"};
        for (const QString& arg : args)
            argv.push_back(arg.toStdString());
        const CommandLine line = parseCommandLine(argv);
        QCOMPARE(line.action, action);
        QCOMPARE(QString::fromStdString(line.driver), driver);
        // A message goes with Error and with no other action, so both directions are checked in
        // one comparison.
        QCOMPARE(line.error.empty(), action != CommandLine::Action::Error);
    }

    void captureFile_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("file");  // empty: none, or an error when "error"
        QTest::newRow("one file") << QStringList({"--simulate", "trace.blf"}) << "trace.blf";
        QTest::newRow("file before options") << QStringList({"/tmp/a b.log", "--simulate"}) << "/tmp/a b.log";
        QTest::newRow("platform value is not a file") << QStringList({"-platform", "offscreen"}) << "";
        // --simulate takes no value, so the next word is a capture file even when it looks like a
        // driver name.
        QTest::newRow("word after an option") << QStringList({"--simulate", "sim"}) << "sim";
        QTest::newRow("two files") << QStringList({"a.log", "b.log"}) << "error";
    }

    void captureFile()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        std::vector<std::string> argv{"zentaro"};
        for (const QString& arg : args)
            argv.push_back(arg.toStdString());
        const CommandLine line = parseCommandLine(argv);
        // Here "error" is a marker and not a file name, so the slot checks the action and leaves
        // before comparing a file.
        if (file == "error") {
            QCOMPARE(line.action, CommandLine::Action::Error);
            return;
        }
        QCOMPARE(line.action, CommandLine::Action::Run);
        QCOMPARE(QString::fromStdString(line.captureFile), file);
    }

    // The named file is checked before the window starts: what stands there is said,
    // and a FIFO is refused without waiting for a writer.
    void captureFileChecked_data()
    {
        QTest::addColumn<QString>("name");   // made in a fresh folder
        QTest::addColumn<QString>("kind");   // "file", "fifo", "folder" or "" for nothing
        QTest::addColumn<QString>("problem");  // after "zentaro: PATH ", empty for none
        QTest::newRow("regular file") << "trace.log" << "file" << "";
        QTest::newRow("fifo") << "pipe" << "fifo" << "is a FIFO (named pipe), not a regular file";
        QTest::newRow("folder") << "dir" << "folder" << "is a folder, not a regular file";
        QTest::newRow("missing") << "gone.log" << "" << "does not exist";
        QTest::newRow("device") << "/dev/zero" << "" << "is a device, not a regular file";
    }

    void captureFileChecked()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        // An absolute name such as /dev/zero is used as it stands; the others land in the
        // temporary folder, which goes away with dir.
        const QString path = name.startsWith('/') ? name : dir.filePath(name);
        // An empty kind matches no branch, so gone.log stays missing and /dev/zero is the system's
        // own.
        if (kind == "file") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("(1.000000) can0 123#11\n");
        } else if (kind == "fifo") {
            // Nobody opens the writing end, so a check that opened the pipe for blocking reads
            // would hang here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "folder") {
            QVERIFY(QDir().mkdir(path));
        }
        const QString said = QString::fromStdString(captureFileProblem(path.toStdString()));
        QCOMPARE(said, problem.isEmpty() ? QString() : "zentaro: " + path + " " + problem);
    }

    void driverResolution_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("next to the executable") << "serial" << "/b/libzentaro-serial.so";
        QTest::newRow("installed folder") << "sim" << "/b/../lib/zentaro/libzentaro-sim.so";
        // Neither folder holds this one, so the bare library name is left to the loader's own
        // search.
        QTest::newRow("system search") << "ftd2xx" << "libftd2xx.so";
        // A driver given as a path comes back unchanged, although the predicate does not know the
        // file.
        QTest::newRow("path as given") << "./libmine.so" << "./libmine.so";
    }

    void driverResolution()
    {
        QFETCH(QString, driver);
        QFETCH(QString, resolved);
        // /b stands for the executable's folder. The two libraries lie in different places, so
        // serial is found by the first lookup and sim needs the second.
        const std::set<std::string> files{"/b/libzentaro-serial.so", "/b/../lib/zentaro/libzentaro-sim.so"};
        const std::string path = resolveDriver(driver.toStdString(), "/b",
                                               [&](const std::string& file) { return files.count(file) > 0; });
        QCOMPARE(QString::fromStdString(path), resolved);
    }

    // A driver that does not load: the loader's reason and what there is instead.
    void driverFailure()
    {
        const std::string reason = driverLoadError("/nonexistent/libnothing.so");
        QVERIFY2(QString::fromStdString(reason).contains("No such file"), reason.c_str());
        const std::set<std::string> files{"/b/libzentaro-serial.so", "/b/../lib/zentaro/libzentaro-sim.so"};
        const auto available = availableDrivers("/b", [&](const std::string& file) { return files.count(file) > 0; });
        QCOMPARE(available.size(), size_t(2));
        const QString text = QString::fromStdString(driverFailureText("/nonexistent/libnothing.so", reason, available));
        QVERIFY2(text.contains(QString::fromStdString(reason)), qPrintable(text));
        // The pattern leaves the padding between name and path open but asks for at least one
        // space, and the newline pins the end of the path.
        QVERIFY2(text.contains(QRegularExpression("serial +/b/libzentaro-serial.so\n")), qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression("sim +/b/../lib/zentaro/libzentaro-sim.so\n")), qPrintable(text));
        // An empty text means the library loaded; the simulator's path comes from a macro.
        QVERIFY(driverLoadError(ZENTARO_SIM_PATH).empty());
    }

    // The help names the file the settings are read from.
    void helpNamesTheSettingsFile()
    {
        const QString help = QString::fromStdString(usageText());
        // Cutting off the configuration folder leaves the part below it with its leading slash, so
        // /home/u/.config/X/Y.ini would give /X/Y.ini. That makes the check independent of the
        // home folder in use.
        const QString relative = settingsFilePath().mid(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).size());
        QVERIFY2(help.contains("$XDG_CONFIG_HOME" + relative + " "), qPrintable(help));
        QVERIFY(relative.endsWith(".ini"));
    }
};

QTEST_MAIN(TestCommandLine)
#include "test_commandline.moc"
