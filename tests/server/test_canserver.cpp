/*
 * Runs a CanServer on a loopback port and talks to it through plain TCP sockets, as its clients
 * would. Each test gets a fresh server whose send callback records the frame and answers at once
 * with the verdict the test has set. Bus frames go in through onBusFrames and are read back as
 * text. Client messages go in through a socket and show up in the callback or as error replies.
 * The later tests cover the limits: too many clients, clients that stop reading, and handshakes
 * that are never finished. Sockets move data only while the event loop runs, so results are waited
 * for rather than read straight away.
 */
#include "server/canserver.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The id doubles as the microseconds of the timestamp, so each id has a time of its own: 0x123 is
// 291 and is written as 1000000000.000291.
FrameRow row(uint32_t id, uint8_t byte)
{
    CanFrame frame;
    frame.id = id;
    frame.dlc = 1;
    frame.data[0] = byte;
    return makeFrameRow(frame, Direction::Incoming, false, false, 1'000'000'000'000'000ull + id);
}

// Reads into `seen` until `text` has arrived; false after some seconds without it.
bool readUntil(QTcpSocket& socket, QByteArray& seen, const QByteArray& text)
{
    // Each poll appends what has come in, so text that arrived along with an earlier reply is
    // still found. A caller that waits for the same text twice has to clear `seen` in between.
    return QTest::qWaitFor([&] { return (seen += socket.readAll()).contains(text); }, 10000);
}

}  // namespace

class TestCanServer : public QObject {
    Q_OBJECT

    std::unique_ptr<CanServer> server;
    std::vector<CanFrame> sent;
    // What the send callback answers; a test that wants another answer sets it before its client
    // sends.
    SendVerdict verdict = SendVerdict::Accepted;

    // Goes as far as the greeting, or with `raw` on through open and rawmode until frames are
    // streamed. Gives null when a step times out, so callers check the pointer first.
    std::unique_ptr<QTcpSocket> connectClient(bool raw)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->port());
        QByteArray seen;
        if (!readUntil(*socket, seen, "< hi >"))
            return nullptr;
        if (raw) {
            socket->write("< open can0 >");
            if (!readUntil(*socket, seen, "< ok >"))
                return nullptr;
            socket->write("< rawmode >");
            // The open was answered with the same "< ok >"; if it stayed in `seen`, the wait below
            // would end before rawmode is answered.
            seen.clear();
            if (!readUntil(*socket, seen, "< ok >"))
                return nullptr;
            // The reply is not taken as proof that streaming has begun; the server's own flag is.
            // Clients that are not raw are passed over, so a plain connection held by the test
            // does not block the wait.
            const auto streaming = [this] {
                for (const ServerClientStats& client : server->clients())
                    if (client.raw && !client.streaming)
                        return false;
                return true;
            };
            if (!QTest::qWaitFor(streaming, 5000))
                return nullptr;
        }
        return socket;
    }

private slots:
    void init()
    {
        sent.clear();
        verdict = SendVerdict::Accepted;
        // The verdict is given before the callback returns, so no send is ever left pending here.
        // The lambda uses members of this object, and cleanup() destroys the server while they
        // still exist.
        server = std::make_unique<CanServer>([this](const CanFrame& frame, std::function<void(SendVerdict)> done) {
            sent.push_back(frame);
            done(verdict);
        });
        // Port 0 lets the system choose a free one, which the clients then ask for through
        // server->port().
        QVERIFY(server->start(QHostAddress::LocalHost, 0));
    }

    void cleanup() { server.reset(); }

    void streamsFramesAndTakesSends()
    {
        auto client = connectClient(true);
        QVERIFY(client);
        QTRY_COMPARE(server->clients().size(), size_t(1));
        const FrameRow rows[] = {row(0x123, 0x11), row(0x456, 0x22)};
        server->onBusFrames(rows);
        QByteArray seen;
        // TCP keeps the order, so once the second frame is in, the first must be too, and
        // startsWith shows that nothing came ahead of it. 0x456 is 1110, hence the .001110.
        QVERIFY(readUntil(*client, seen, "< frame 456 1000000000.001110 22 > "));
        QVERIFY(seen.startsWith("< frame 123 1000000000.000291 11 > "));

        client->write("< send 1AB 2 de ad >");
        QTRY_COMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].id, 0x1ABu);
        QCOMPARE(sent[0].dlc, uint8_t(2));
        QCOMPARE(sent[0].data[1], uint8_t(0xAD));
        // The callback records the frame before it gives the verdict, and only accepted frames are
        // counted, so the count is waited for separately.
        QTRY_COMPARE(server->clients()[0].framesFromClient, uint64_t(1));
        QCOMPARE(server->clients()[0].framesToClient, uint64_t(2));
    }

    // The first three rows reach the callback and get its verdict back as text, hence 1 send. The
    // others would be accepted if they got that far, so their errors can only come from the check
    // of the message itself.
    void reportsWhatCannotBeDone_data()
    {
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("sends");
        QTest::newRow("refused") << int(SendVerdict::Refused) << QByteArray("< send 1 0 >")
                                 << QByteArray("< error frame refused by the adapter >") << 1;
        QTest::newRow("timed out") << int(SendVerdict::TimedOut) << QByteArray("< send 1 0 >")
                                   << QByteArray("< error no acknowledgement from the adapter >") << 1;
        QTest::newRow("closed") << int(SendVerdict::ChannelClosed) << QByteArray("< send 1 0 >")
                                << QByteArray("< error the channel is closed >") << 1;
        QTest::newRow("malformed never reaches the adapter")
            << int(SendVerdict::Accepted) << QByteArray("< send 123 9 >") << QByteArray("< error bad length >") << 0;
        QTest::newRow("garbage") << int(SendVerdict::Accepted) << QByteArray("hello\r\n")
                                 << QByteArray("< error malformed message >") << 0;
        QTest::newRow("unknown") << int(SendVerdict::Accepted) << QByteArray("< isotpmode >")
                                 << QByteArray("< error unknown command >") << 0;
    }

    void reportsWhatCannotBeDone()
    {
        QFETCH(int, verdict);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, reply);
        QFETCH(int, sends);
        // The fetched local hides the member of the same name, and the member is what the callback
        // reads.
        this->verdict = SendVerdict(verdict);
        auto client = connectClient(true);
        QVERIFY(client);
        client->write(input);
        QByteArray seen;
        QVERIFY(readUntil(*client, seen, reply));
        QCOMPARE(int(sent.size()), sends);
        // A frame that was handed over but not accepted does not count as sent by the client, even
        // though it is in `sent`.
        QCOMPARE(server->clients()[0].framesFromClient, uint64_t(0));
    }

    // The client stops after the greeting, so a well-formed send is turned away only because the
    // open is missing.
    void sendsNeedAnOpenChannel()
    {
        auto client = connectClient(false);
        QVERIFY(client);
        client->write("< send 1 0 >");
        QByteArray seen;
        QVERIFY(readUntil(*client, seen, "< error open a channel first >"));
        QVERIFY(sent.empty());
    }

    void refusesTheSeventeenthClient()
    {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < CanServer::MAX_CLIENTS; ++i) {
            clients.push_back(connectClient(false));
            QVERIFY(clients.back());
        }
        // Waits until the server lists every client, so the next connection is certain to be the
        // one too many.
        QTRY_COMPARE(server->clients().size(), size_t(CanServer::MAX_CLIENTS));
        QTcpSocket extra;
        extra.connectToHost(QHostAddress::LocalHost, server->port());
        QByteArray seen;
        QVERIFY(readUntil(extra, seen, "< error too many clients >"));
        // The extra client is told why and then disconnected; those already connected keep their
        // places.
        QTRY_COMPARE(extra.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(server->clientsRefused(), uint64_t(1));
        QCOMPARE(server->clients().size(), size_t(CanServer::MAX_CLIENTS));
    }

    void dropsAClientThatStopsReading()
    {
        auto stalled = connectClient(true);
        auto reader = connectClient(true);
        QVERIFY(stalled && reader);
        stalled->setReadBufferSize(4096);  // else Qt itself would keep reading for it
        QTRY_COMPARE(server->clients().size(), size_t(2));
        std::vector<FrameRow> batch(20000, row(0x123, 0x55));
        char line[MAX_FRAME_MESSAGE];
        // All rows are alike, so one written message gives the size of the batch: 35 bytes each,
        // 700,000 for the 20,000 rows.
        const qint64 batchBytes = qint64(batch.size()) * (writeFrameMessage(batch[0], line) - line);
        // The stalled client's backlog passes the bound within some 20 MB; the other
        // reads each batch whole before the next comes, as a client keeping up does.
        qint64 readerBytes = 0;
        // Sixty batches come to 42 MB, about twice the backlog needed. If no client is dropped the
        // loop still ends, and the check after it fails.
        for (int i = 0; i < 60 && server->slowClientsDropped() == 0; ++i) {
            server->onBusFrames(batch);
            // The comma expression reads on at every poll and then compares the running total.
            // After the first batch it must be 700,000, after the second 1,400,000; a lost or
            // doubled message would keep it from ever matching.
            QTRY_VERIFY_WITH_TIMEOUT((readerBytes += reader->readAll().size(), readerBytes == (i + 1) * batchBytes),
                                     10000);
        }
        QCOMPARE(server->slowClientsDropped(), uint64_t(1));
        QTRY_COMPARE(server->clients().size(), size_t(1));
        // When it reads again, it finds why, or at least the closed connection.
        stalled->setReadBufferSize(0);
        QByteArray seen;
        // Reading goes on until the socket is closed, since data already on its way may still
        // arrive before the disconnect.
        QTRY_VERIFY_WITH_TIMEOUT((seen += stalled->readAll(), stalled->state() == QAbstractSocket::UnconnectedState),
                                 10000);
    }

    void dropsAClientThatNeverReadsItsReplies()
    {
        // Bad messages without end, their error replies never read: the replies
        // waiting pass the bound and the client is let go, saying why.
        auto flooder = connectClient(false);
        QVERIFY(flooder);
        // Set only after the greeting has been read; from here on the socket takes in at most 4096
        // bytes that nobody reads, and the replies pile up on the server's side.
        flooder->setReadBufferSize(4096);
        QSignalSpy letGo(server.get(), &CanServer::clientLetGo);
        // 12 bytes 5000 times, so 60,000 bytes a block.
        const QByteArray block = QByteArray("< nonsense >").repeated(5000);
        qint64 written = 0;
        // Bounded: 10 MB of replies is far less than 64 MB of bad messages.
        while (letGo.isEmpty() && written < 64 * 1024 * 1024) {
            // Keeps the flooder's own unsent queue near 1 MB, so that `written` does not run far
            // ahead of what the socket has passed on.
            if (flooder->bytesToWrite() < 1024 * 1024) {
                flooder->write(block);
                written += block.size();
            }
            QTest::qWait(1);
        }
        QCOMPARE(letGo.size(), 1);
        // The signal carries the client's address and port first, then the reason.
        QCOMPARE(letGo[0][1].toString(), QString("client too slow, disconnected"));
        QVERIFY(letGo[0][0].toString().startsWith("127.0.0.1:"));
        QCOMPARE(server->slowClientsDropped(), uint64_t(1));
        QTRY_COMPARE(server->clients().size(), size_t(0));
    }

    void timesOutStalledHandshakes()
    {
        // Connections that never open the channel would hold every slot: each is let
        // go when the handshake's time is up, and a newcomer gets in again.
        server->setHandshakeTimeout(1000);
        QSignalSpy letGo(server.get(), &CanServer::clientLetGo);
        auto opened = std::make_unique<QTcpSocket>();
        opened->connectToHost(QHostAddress::LocalHost, server->port());
        QByteArray seen;
        QVERIFY(readUntil(*opened, seen, "< hi >"));
        // Open without rawmode is enough to finish the handshake, so this client must outlive the
        // timeout.
        opened->write("< open can0 >");
        QVERIFY(readUntil(*opened, seen, "< ok >"));
        std::vector<std::unique_ptr<QTcpSocket>> stalled;
        // Starts at 1 because `opened` already holds a slot; together they fill the server.
        for (int i = 1; i < CanServer::MAX_CLIENTS; ++i) {
            stalled.push_back(connectClient(false));
            QVERIFY(stalled.back());
        }
        QTRY_COMPARE_WITH_TIMEOUT(server->handshakesTimedOut(), uint64_t(CanServer::MAX_CLIENTS - 1), 10000);
        QCOMPARE(letGo.size(), CanServer::MAX_CLIENTS - 1);
        QCOMPARE(letGo[0][1].toString(), QString("handshake not finished within 1 s, disconnected"));
        QTRY_COMPARE(server->clients().size(), size_t(1));
        QByteArray why;
        QVERIFY(readUntil(*stalled[0], why, "< error handshake not finished within 1 s, disconnected >"));
        // With every slot taken this would have been refused, so getting in shows that the
        // timed-out slots were freed. The two clients left are `opened` and this one.
        auto newcomer = connectClient(true);
        QVERIFY(newcomer);
        QCOMPARE(server->clientsRefused(), uint64_t(0));
        QCOMPARE(server->clients().size(), size_t(2));
    }
};

// No window is needed, but the sockets and timed waits need the event loop of a core application.
QTEST_GUILESS_MAIN(TestCanServer)
#include "test_canserver.moc"
