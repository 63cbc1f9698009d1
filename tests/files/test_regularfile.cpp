// Every reader of a file the operator names refuses what is not a regular file,
// at once and saying what it is: a FIFO must not block (each call runs on a
// thread of its own, given a bounded time), a folder or a device is named as such.
#include "dbc/dbcreader.h"
#include "files/regularfile.h"
#include "formats/captureloader.h"
#include "sending/replaystream.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Reader = std::function<std::string(const std::string& path)>;

// What each reader says when it refuses the file; empty when it took it.
const std::pair<const char*, Reader> READERS[] = {
    {"helper",
     [](const std::string& path) {
         // Every entry reduces its reader's own way of failing to one form, a string that is empty
         // on success, so the tests can loop over READERS without knowing the types behind it.
         std::string problem;
         const RegularFile file = openRegularFile(path, problem);
         return file.isOpen() ? std::string() : problem;
     }},
    {"capture loader",
     [](const std::string& path) {
         CaptureLoader loader;
         QString error;
         return loader.start(QString::fromStdString(path), &error) ? std::string() : error.toStdString();
     }},
    {"dbc",
     [](const std::string& path) {
         const DbcReadResult read = readDbcFile(path);
         return read.database ? std::string() : read.error.message;
     }},
    {"replay",
     [](const std::string& path) {
         std::string error;
         return ReplayStream::open(path, error) ? std::string() : error;
     }},
};

// Runs the reader on a thread of its own; a reader still blocked after the bound
// is released by opening the FIFO's other end, and the test fails.
std::optional<std::string> boundedCall(const Reader& reader, const std::string& path)
{
    // The async policy forces a new thread. A deferred call would not start until get(), and
    // wait_for would never report it ready.
    auto call = std::async(std::launch::async, reader, path);
    if (call.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        return call.get();
    // A non-blocking open for writing succeeds on a FIFO only while a reader has it open or waits
    // in open(); otherwise it fails at once instead of blocking this thread too. Closing it again
    // gives the reader end of file, so the get() below can return.
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    (void)call.get();
    // No value means blocked, which must stay distinct from an empty string, meaning the file was
    // taken.
    return std::nullopt;
}

} // namespace

// The paths made once in initTestCase serve every row of the refusal test, which crosses each
// reader with each kind of path. The other two tests make their own files in the same folder.
class TestRegularFile final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesWhatIsNotARegularFile_data();
    void refusesWhatIsNotARegularFile();
    void unreadable();
    void keepsSizeAndTime();

private:
    QTemporaryDir m_dir;
    QString m_fifo;
    QString m_socketPath;
    int m_socket = -1;
};

void TestRegularFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_fifo = m_dir.filePath("pipe.log");
    QVERIFY(::mkfifo(QFile::encodeName(m_fifo).constData(), 0600) == 0);
    QVERIFY(QDir(m_dir.path()).mkdir("folder.dbc"));
    QFile empty(m_dir.filePath("empty.log"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    m_socketPath = m_dir.filePath("socket.log");
    m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(m_socketPath);
    // Strictly less, so that at least one zero of the cleared address remains after the copied
    // name as its terminator.
    QVERIFY(size_t(name.size()) < sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // Binding is what creates the socket's file; nothing has to listen, since only the file's type
    // matters here.
    QVERIFY(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
}

void TestRegularFile::refusesWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("reader");
    QTest::addColumn<QString>("says");  // empty: the file is taken
    // Paired by index with `paths` below: a case added or moved here needs the same change there.
    const std::pair<const char*, QString> cases[] = {
        {"FIFO", "is a FIFO (named pipe), not a regular file"},
        {"folder", "is a folder, not a regular file"},
        {"device", "is a device, not a regular file"},
        {"socket", "is a socket, not a regular file"},
        {"missing", "does not exist"},
        {"missing folder", "does not exist"},
        {"regular", ""},
    };
    for (int reader = 0; reader < int(std::size(READERS)); ++reader) {
        // Built here and not as a constant because the members are only filled by initTestCase,
        // which Qt Test runs before any data function. Four readers by seven cases give 28 rows.
        const QString paths[] = {m_fifo,        m_dir.filePath("folder.dbc"),     "/dev/null", m_socketPath,
                                 m_dir.filePath("gone.log"), m_dir.filePath("gone/x.log"), m_dir.filePath("empty.log")};
        for (size_t i = 0; i < std::size(cases); ++i)
            QTest::addRow("%s, %s", READERS[reader].first, cases[i].first) << paths[i] << reader << cases[i].second;
    }
}

void TestRegularFile::refusesWhatIsNotARegularFile()
{
    QFETCH(QString, path);
    QFETCH(int, reader);
    QFETCH(QString, says);
    const std::optional<std::string> refusal = boundedCall(READERS[reader].second, path.toStdString());
    // Has to come before the dereference below, which needs a value.
    QVERIFY2(refusal, "blocked on the file");
    const QString text = QString::fromStdString(*refusal);
    // A taken file must give no text at all, while a refusal need only contain the phrase, so a
    // reader may put its own words around it.
    if (says.isEmpty())
        QVERIFY2(text.isEmpty(), qPrintable(text));
    else
        QVERIFY2(text.contains(says), qPrintable(text));
}

void TestRegularFile::unreadable()
{
    if (::geteuid() == 0)
        QSKIP("running as root: permission bits do not stop root from reading");
    const QString path = m_dir.filePath("secret.log");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Leaves mode 0200: the owner may write but not read, so opening for reading fails with
    // EACCES.
    QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
    for (const auto& [name, reader] : READERS)
        QVERIFY2(QString::fromStdString(reader(path.toStdString())).contains("cannot be read: Permission denied"), name);
}

void TestRegularFile::keepsSizeAndTime()
{
    const QString path = m_dir.filePath("sized.log");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("(1.000000) can0 123#11\n");
    // Written out before the time is set, because bytes still buffered until close() would move
    // the modification time to now.
    out.flush();
    QVERIFY(out.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000), QFileDevice::FileModificationTime));
    out.close();
    std::string problem;
    const RegularFile file = openRegularFile(path.toStdString(), problem);
    QVERIFY(file.isOpen());
    // The line written above is 22 characters and a newline.
    QCOMPARE(file.size(), uint64_t(23));
    // 1,700,000,000 seconds times 1,000,000.
    QCOMPARE(file.modifiedMicros(), uint64_t(1'700'000'000'000'000));
    // Opened to be read in blocking mode.
    QCOMPARE(::fcntl(file.fd(), F_GETFL) & (O_NONBLOCK | O_ACCMODE), O_RDONLY);
}

QTEST_GUILESS_MAIN(TestRegularFile)
#include "test_regularfile.moc"
