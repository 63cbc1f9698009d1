// Reading a small file whole: only regular files, never blocking on a FIFO, bounded.
#include "files/regularfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Each row of reads_data gives a kind of path, a byte limit and the expected error; reads makes
// that path in a fresh temporary folder, passes it to readRegularFile and compares the result. An
// empty expected error means the bytes must match what was written, and any refusal must come with
// no bytes at all.
class TestReadWhole : public QObject {
    Q_OBJECT

private slots:
    void reads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("error");
        QTest::newRow("regular file") << "file" << 100 << "";
        QTest::newRow("empty file") << "empty" << 100 << "";
        // The content is 5 + 1 + 5 = 11 bytes, so a limit of 11 still takes the file and 10
        // refuses it.
        QTest::newRow("at the limit") << "file" << 11 << "";
        QTest::newRow("over the limit") << "file" << 10 << "is too large";
        QTest::newRow("missing") << "missing" << 100 << "does not exist";
        QTest::newRow("folder") << "folder" << 100 << "is a folder, not a regular file";
        QTest::newRow("FIFO with no writer") << "fifo" << 100 << "is a FIFO (named pipe), not a regular file";
        QTest::newRow("character device") << "device" << 100 << "is a device, not a regular file";
    }

    void reads()
    {
        QFETCH(QString, kind);
        QFETCH(int, limit);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // For "missing" nothing is created here; "folder" and "device" replace the path below.
        QString path = dir.filePath(kind);
        QByteArray content;
        if (kind == "file" || kind == "empty") {
            content = kind == "file" ? QByteArray("0.0,1\n1.5,2") : QByteArray();
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // QFile buffers these bytes; leaving the block closes the file and writes them out
            // before the read below.
            file.write(content);
        } else if (kind == "folder") {
            path = dir.path();
        } else if (kind == "fifo") {
            // Nobody opens the other end, so a plain blocking open for reading would hang here.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "device") {
            path = "/dev/null";
        }
        const FileContents read = readRegularFile(QFile::encodeName(path).toStdString(), size_t(limit));
        QCOMPARE(QString::fromStdString(read.error), error);
        if (error.isEmpty())
            QCOMPARE(QByteArray::fromStdString(read.bytes), content);
        else
            QVERIFY(read.bytes.empty());
    }
};

QTEST_GUILESS_MAIN(TestReadWhole)
#include "test_readwhole.moc"
