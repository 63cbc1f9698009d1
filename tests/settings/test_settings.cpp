// The settings file: where it is, how its numbers read, and what a damaged one becomes.
#include "settings/settingsfilecheck.h"
#include "settings/settingsstore.h"
#include "settings/storednumber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include <QTemporaryDir>

#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The file the tool reads, spelled out rather than asked of Qt.
QString expectedPath()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + "/Brelkin/Zentaro.ini";
}

// A failed check marks the test as failed but returns only from this helper; the caller carries
// on.
void writeFile(const QString& path, const QByteArray& content)
{
    // Opening a file for writing does not create its folder, which may not exist before the first
    // save.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(content), content.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The id 0x123 is 291 in decimal, which is how realPath() finds it in the saved file.
SavedSettings someSettings()
{
    SavedSettings saved;
    saved.frame.id = 0x123;
    saved.frame.dlc = 1;
    saved.frame.data[0] = 0x45;
    saved.deviceSerial = "ZT4A7701";
    saved.bitRate = "500";
    return saved;
}

// Loads the settings twice and saves once, in a settings folder of its own:
// what an unreadable file gives, as "notice|flags".
QString loadTwiceAndSave(const QString& configHome)
{
    // The variable is put back at the end, because without root this runs in the test process
    // itself and later tests use the usual folder.
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome));
    const StoredSettings first = SettingsStore::load();
    const StoredSettings second = SettingsStore::load();
    // A single notice and nothing more gives "notice|"; values that were loaded or a repeated
    // notice add words after the bar.
    QString outcome = first.notice + "|";
    if (first.present)
        outcome += " present";
    if (!second.notice.isEmpty())
        outcome += " said again";
    (void)SettingsStore::save(someSettings());
    qputenv("XDG_CONFIG_HOME", previous);
    return outcome;
}

// As root, permission bits do not stop reading: the same runs in a child that has
// become the unprivileged user "nobody", and the outcome comes back through a pipe.
std::optional<QString> asNobody(const QString& configHome)
{
    constexpr uid_t NOBODY = 65534;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    // The child leaves through _exit, so it neither runs on into the remaining tests nor does the
    // parent's cleanup at exit.
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Sent back unchanged if the change of user fails, so the parent can tell that apart from
        // a real outcome.
        QByteArray outcome = "no-nobody";
        // The order matters: setgroups and setgid need root's rights, which are gone after setuid.
        if (::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0)
            outcome = loadTwiceAndSave(configHome).toUtf8();
        (void)!::write(pipeEnds[1], outcome.constData(), size_t(outcome.size()));
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    QByteArray outcome;
    char buffer[512];
    ssize_t got;
    // Read returns 0 only when every write end is closed, which is why the parent closes its own
    // copy before this loop.
    while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        outcome.append(buffer, got);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // No outcome means that the test could not be run this way, and unreadableFile() then skips
    // instead of failing.
    if (child < 0 || outcome == "no-nobody")
        return std::nullopt;
    return QString::fromUtf8(outcome);
}

}  // namespace

class TestSettings final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // init() deletes the settings file before each test, so this makes sure first that the
        // folder is the test's own and not the user's. If it fails, no test function is run.
        QVERIFY(qEnvironmentVariable("XDG_CONFIG_HOME").contains("test_settings-config"));
    }

    void init()
    {
        // Each test starts with no settings file, no set-aside copy and no waiting notice;
        // otherGroupsKept() relies on the last.
        QFile::remove(expectedPath());
        QFile::remove(expectedPath() + ".damaged");
        (void)takeSettingsNotice();
    }

    void storedNumbers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("value");  // -1: counts as missing
        QTest::newRow("decimal") << QByteArray("2047") << qint64(2047);
        QTest::newRow("leading zero is decimal") << QByteArray("010") << qint64(10);
        QTest::newRow("08 is eight") << QByteArray("08") << qint64(8);
        QTest::newRow("hex after 0x") << QByteArray("0x7ff") << qint64(0x7FF);
        QTest::newRow("hex after 0X, leading zero") << QByteArray("0X0A") << qint64(10);
        QTest::newRow("blanks around") << QByteArray(" 12 ") << qint64(12);
        QTest::newRow("plus") << QByteArray("+5") << qint64(5);
        // Negative numbers wrap at 32 bits: -1 becomes 4294967295, and -0x10 becomes 4294967296 -
        // 16, which is 0xFFFFFFF0.
        QTest::newRow("minus wraps") << QByteArray("-1") << qint64(0xFFFFFFFF);
        QTest::newRow("minus hex") << QByteArray("-0x10") << qint64(0xFFFFFFF0);
        QTest::newRow("most negative") << QByteArray("-2147483648") << qint64(0x80000000);
        // The lower limit is that of a signed 32-bit number and the upper one that of an unsigned,
        // so one step past either counts as missing and is not wrapped or clipped.
        QTest::newRow("below 32-bit signed") << QByteArray("-2147483649") << qint64(-1);
        QTest::newRow("largest") << QByteArray("4294967295") << qint64(0xFFFFFFFF);
        QTest::newRow("beyond 32 bits") << QByteArray("4294967296") << qint64(-1);
        QTest::newRow("beyond 32 bits in hex") << QByteArray("0x100000000") << qint64(-1);
        QTest::newRow("empty") << QByteArray("") << qint64(-1);
        QTest::newRow("prefix only") << QByteArray("0x") << qint64(-1);
        // Not read as 7 with the rest ignored: the whole text must be a number or there is no
        // value.
        QTest::newRow("hex digits without prefix") << QByteArray("7ff") << qint64(-1);
        QTest::newRow("x elsewhere") << QByteArray("7ffx") << qint64(-1);
        QTest::newRow("trailing junk") << QByteArray("12abc") << qint64(-1);
        QTest::newRow("blank inside") << QByteArray("1 2") << qint64(-1);
        QTest::newRow("word") << QByteArray("two") << qint64(-1);
    }

    void storedNumbers()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, value);
        const auto parsed = parseStoredNumber(std::string_view(text.constData(), size_t(text.size())));
        // -1 cannot be mistaken for a result, since parsed values lie between 0 and 4294967295 and
        // are compared as 64-bit numbers.
        QCOMPARE(parsed.has_value(), value >= 0);
        if (parsed)
            QCOMPARE(qint64(*parsed), value);
    }

    // What the help and the README name is the file that is read and written.
    void realPath()
    {
        QCOMPARE(settingsFilePath(), expectedPath());
        // 010 must load as 10 and not as octal 8, and 08, which is no octal number at all, as 8.
        writeFile(expectedPath(), "[General]\ncanid=010\nnDataBytes=2\ndata0=08\ndata1=0x0A\n");
        const StoredSettings stored = SettingsStore::load();
        QVERIFY(stored.present);
        QCOMPARE(stored.canid, std::optional<uint32_t>(10));
        QCOMPARE(stored.data[0], std::optional<uint32_t>(8));
        QCOMPARE(stored.data[1], std::optional<uint32_t>(10));

        QVERIFY(SettingsStore::save(someSettings()));
        QVERIFY(readFile(expectedPath()).contains("canid=291"));
    }

    void textParses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("parses");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("as Qt writes it") << QByteArray("[General]\nBaudrate=500\nDeviceSerial=ZT4A7701\ncanid=291\n")
                                         << true;
        QTest::newRow("CR LF, blanks and comments")
            << QByteArray("; mine\r\n# also mine\r\n\r\n  [General]  \r\ncanid = 1\r\n") << true;
        QTest::newRow("escaped value") << QByteArray("[General]\nBaudrate=\"a\\nb\"\n") << true;
        QTest::newRow("UTF-8 value") << QByteArray("[General]\nDeviceSerial=\xc3\xa9t\xc3\xa9\n") << true;
        QTest::newRow("line without =") << QByteArray("[General]\ncanid\n") << false;
        QTest::newRow("empty key") << QByteArray("[General]\n=5\n") << false;
        QTest::newRow("section not closed") << QByteArray("[General\ncanid=1\n") << false;
        // The length is given because the literal contains a zero byte; without it the array would
        // end after "canid=1" and the text would parse.
        QTest::newRow("NUL byte") << QByteArray("[General]\ncanid=1\0\n", 19) << false;
        QTest::newRow("not UTF-8") << QByteArray("[General]\nDeviceSerial=\xff\xfe\n") << false;
    }

    void textParses()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, parses);
        QCOMPARE(settingsTextParses(text), parses);
    }

    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damaged");
        QByteArray junk(4096, '\0');
        // Fixed junk, the same on every run. 131 is odd, so each stretch of 256 bytes holds every
        // byte value once, beginning 7, 138, 13.
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 131 + 7) % 256);
        QTest::newRow("binary junk") << junk << true;
        QTest::newRow("line without a value") << QByteArray("[General]\ncanid=1\nhello\n") << true;
        QTest::newRow("section never closed") << QByteArray("[General\ncanid=1\n") << true;
        const QByteArray head = "[General]\nBaudrate=";
        // The head has 19 bytes and the line end one, so 65,517 letters make 65,537 bytes, one
        // past the limit. The next row has one letter less and must load.
        QTest::newRow("one byte over 64 KB")
            << head + QByteArray(64 * 1024 + 1 - head.size() - 1, 'A') + "\n" << true;
        QTest::newRow("64 KB exactly") << head + QByteArray(64 * 1024 - head.size() - 1, 'A') + "\n" << false;
        QTest::newRow("sound, with other groups and comments")
            << QByteArray("; kept by hand\n[General]\ncanid=1\n\n[Analysis]\ngeometry=@ByteArray(\\x1)\n") << false;
    }

    // A damaged file loads as defaults, is kept beside itself, is reported once,
    // and the next save starts a new file without touching the copy.
    void damagedFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, damaged);
        writeFile(expectedPath(), content);
        const StoredSettings stored = SettingsStore::load();
        if (!damaged) {
            QVERIFY(stored.present);
            QVERIFY(stored.notice.isEmpty());
            // Loading a sound file must not rewrite it, comments and foreign groups included.
            QCOMPARE(readFile(expectedPath()), content);
            QVERIFY(!QFile::exists(expectedPath() + ".damaged"));
            return;
        }
        QVERIFY(!stored.present);
        QVERIFY2(stored.notice.contains(expectedPath() + ".damaged"), qPrintable(stored.notice));
        QCOMPARE(readFile(expectedPath() + ".damaged"), content);
        // The file was moved and not just copied, so the save below starts from nothing.
        QVERIFY(!QFile::exists(expectedPath()));

        QVERIFY(SettingsStore::save(someSettings()));
        const StoredSettings again = SettingsStore::load();
        QVERIFY(again.present);
        QVERIFY(again.notice.isEmpty());
        QCOMPARE(again.canid, std::optional<uint32_t>(0x123));
        // The copy still holds the old bytes after a save and another load, so the user can get at
        // them.
        QCOMPARE(readFile(expectedPath() + ".damaged"), content);
    }

    // Companion windows add groups of their own through the same store.
    void otherGroupsKept()
    {
        {
            // The inner block closes this store before the save opens the file, so the width is
            // already written when save() has to preserve it.
            const auto store = openSettingsStore();
            store->setValue("Analysis/width", 640);
        }
        QVERIFY(SettingsStore::save(someSettings()));
        QCOMPARE(openSettingsStore()->value("Analysis/width").toInt(), 640);
        QVERIFY(takeSettingsNotice().isEmpty());
    }

    // A file we may not read (write-only): said once as for a damaged file, and left
    // exactly as it is, nothing saved over it at exit.
    void unreadableFile()
    {
        // A folder of its own, because its owner and permissions are changed below.
        QTemporaryDir home(QDir::tempPath() + "/zentaro-settings-XXXXXX");
        QVERIFY(home.isValid());
        const QString path = home.filePath("Brelkin/Zentaro.ini");
        const QByteArray content = "[General]\ncanid=0x7\nBaudrate=250\n";
        writeFile(path, content);
        // Mode 0200 still lets the owner write, so the permissions alone would not stop a save
        // from replacing the content.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0200) == 0);
        QString outcome;
        if (::geteuid() == 0) {
            // The folders change owner too: a temporary folder is open to its owner only, and
            // nobody could not even reach the file otherwise.
            for (const QString& owned : {home.path(), home.filePath("Brelkin"), path})
                QVERIFY(::chown(QFile::encodeName(owned).constData(), 65534, 65534) == 0);
            const std::optional<QString> got = asNobody(home.path());
            if (!got)
                QSKIP("running as root, and the user nobody (65534) cannot be taken on to read as an ordinary user");
            outcome = *got;
        } else {
            outcome = loadTwiceAndSave(home.path());
        }
        QVERIFY2(outcome.startsWith("Settings file " + path + " cannot be read: Permission denied"), qPrintable(outcome));
        QVERIFY2(outcome.endsWith("|"), qPrintable(outcome));  // no values, said once
        // The test has to read the file itself now, which an ordinary user could not do with mode
        // 0200.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0600) == 0);
        QCOMPARE(readFile(path), content);
        QVERIFY(!QFile::exists(path + ".damaged"));
    }

    // Opening a named pipe would block for ever: anything but a file is set aside unread.
    void notARegularFile()
    {
        // mkfifo does not create missing folders.
        QDir().mkpath(QFileInfo(expectedPath()).path());
        QCOMPARE(mkfifo(QFile::encodeName(expectedPath()).constData(), 0600), 0);
        const StoredSettings stored = SettingsStore::load();
        QVERIFY(!stored.present);
        QVERIFY(!stored.notice.isEmpty());
        // Only asks whether the name exists; opening the pipe to look would block here as well.
        QVERIFY(QFileInfo(expectedPath() + ".damaged").exists());
        QVERIFY(SettingsStore::save(someSettings()));
        // The save must have made a regular file under the name the pipe had.
        QVERIFY(QFileInfo(expectedPath()).isFile());
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
