// Wireshark's side of the extcap program: tshark finds it in the personal extcap
// folder (the one Wireshark also reads when run as root, unlike WIRESHARK_EXTCAP_DIR),
// lists the simulated adapters among its interfaces and captures from one with the
// options given, every frame a SocketCAN packet.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString TSHARK = QStringLiteral("/usr/bin/tshark");
const QString EXTCAP = QStringLiteral(ZENTARO_EXTCAP_PATH);
const QString ADAPTER = QStringLiteral("zentaro-ZT4A7701");
// Wireshark's preference names for an interface's options: "extcap.", the interface
// name lowered with what is not a letter or digit made "_", ".", the option without dashes.
const QString PREFS = QStringLiteral("extcap.zentaro_zt4a7701.");

struct Run {
    int status = -1;
    QStringList lines;
    QString errors;
};

} // namespace

class TestExtcapTshark final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!QFile::exists(TSHARK))
            QSKIP("tshark is not installed");
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir(m_dir.path()).mkpath("config/wireshark/extcap"));
        QVERIFY(QFile::link(EXTCAP, m_dir.filePath("config/wireshark/extcap/zentaro-extcap")));
    }

    void listsTheAdapters()
    {
        const Run direct = run(EXTCAP, {"--extcap-interfaces", "--extcap-version=4.0"});
        QCOMPARE(direct.status, 0);
        QCOMPARE(direct.lines.mid(1), (QStringList{
                                          "interface {value=zentaro-ZT4A7701}{display=Zentaro USB-to-CAN adapter ZT4A7701}",
                                          "interface {value=zentaro-ZT4A7702}{display=Zentaro USB-to-CAN adapter ZT4A7702}",
                                      }));
        const Run listed = run(TSHARK, {"-D"});
        QCOMPARE(listed.status, 0);
        QVERIFY2(listed.lines.filter(ADAPTER + " (Zentaro USB-to-CAN adapter ZT4A7701)").size() == 1,
                 qPrintable(listed.lines.join('\n')));
        QCOMPARE(listed.lines.filter("zentaro-ZT4A7702").size(), 1);
    }

    void captures_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("onlyId");  // every frame's, when the filter lets one through
        QTest::addColumn<bool>("frames");
        QTest::newRow("defaults") << QStringList{} << QString() << true;
        // Standard identifier 0x100 in the top eleven bits, the rest don't care.
        QTest::newRow("acceptance filter, listen only")
            << QStringList{PREFS + "acceptancecode:0x20000000", PREFS + "acceptancemask:0x001FFFFF",
                           PREFS + "listenonly:TRUE"}
            << "256" << true;
        // The simulated bus runs at 500 kbit/s: at 250 the controller sees no whole frame,
        // while bus timing registers for 500 (16 MHz clock) stand in for the rate chosen.
        QTest::newRow("wrong bit rate") << QStringList{PREFS + "bitrate:250"} << QString() << false;
        QTest::newRow("bus timing for 500")
            << QStringList{PREFS + "bitrate:250", PREFS + "btr:0x00:0x1C"} << QString() << true;
    }

    void captures()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, onlyId);
        QFETCH(bool, frames);
        QStringList args{"-i", ADAPTER, "-a", "duration:3", "-T", "fields", "-E", "separator=/s",
                         "-e", "frame.protocols", "-e", "frame.time_epoch", "-e", "can.id", "-e", "can.flags.xtd",
                         "-e", "can.len"};
        for (const QString& option : options)
            args << "-o" << option;
        const Run capture = run(TSHARK, args);
        QVERIFY2(capture.status == 0, qPrintable(capture.errors));
        QCOMPARE(!capture.lines.isEmpty(), frames);
        double last = 0;
        for (const QString& line : capture.lines) {
            const QStringList fields = line.split(' ');
            QCOMPARE(fields.size(), 5);
            QVERIFY2(fields[0].startsWith("can"), qPrintable(line));
            // Host times of this run, in bus order.
            const double when = fields[1].toDouble();
            QVERIFY(when >= last && when > 1.6e9);
            last = when;
            const bool extended = fields[3] == "1";
            QVERIFY(fields[2].toUInt() <= (extended ? 0x1FFFFFFFu : 0x7FFu));  // tshark gives it in decimal
            QVERIFY(fields[4].toInt() <= 8);
            if (!onlyId.isEmpty())
                QCOMPARE(fields[2], onlyId);
        }
    }

private:
    Run run(const QString& program, const QStringList& args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZENTARO_EXTCAP_DRIVER", ZENTARO_SIM_PATH);
        env.insert("HOME", m_dir.path());
        env.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));  // tshark's settings and extcap folder
        process.setProcessEnvironment(env);
        process.start(program, args);
        Run result;
        if (!process.waitForFinished(120'000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestExtcapTshark)
#include "test_extcaptshark.moc"
