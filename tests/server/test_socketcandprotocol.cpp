/*
 * Checks the text protocol on its own, without sockets or a server. Client messages are parsed
 * into commands, malformed ones must come back as Invalid with an error text, and frame rows are
 * written out as messages. The splitter, which cuts a byte stream into messages, is fed pieces of
 * different sizes, because it has to keep its state between calls. Where a test has a _data
 * function, each row of that table is one run.
 */
#include "server/socketcandprotocol.h"

#include <QtTest>

#include <string>
#include <vector>

class TestSocketcandProtocol : public QObject {
    Q_OBJECT

private slots:
    // Ids and data bytes are read as hex. Columns that do not apply to a command hold fillers,
    // which parsesCommands() never fetches.
    void parsesCommands_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<uint>("id");
        QTest::addColumn<bool>("extended");
        QTest::addColumn<QByteArray>("data");

        const int send = int(ClientCommandKind::Send);
        QTest::newRow("open") << "< open can0 >" << int(ClientCommandKind::Open) << "can0" << 0u << false << QByteArray();
        QTest::newRow("rawmode") << "< rawmode >" << int(ClientCommandKind::RawMode) << "" << 0u << false << QByteArray();
        QTest::newRow("bcmmode") << "< bcmmode >" << int(ClientCommandKind::BcmMode) << "" << 0u << false << QByteArray();
        QTest::newRow("echo") << "< echo >" << int(ClientCommandKind::Echo) << "" << 0u << false << QByteArray();
        QTest::newRow("as python-can sends") << "< send 123 2 11 2 >" << send << "" << 0x123u << false << QByteArray("\x11\x02", 2);
        QTest::newRow("no data") << "< send 7FF 0 >" << send << "" << 0x7FFu << false << QByteArray();
        // The number of digits decides as well as the value: 123 is a standard id, 00000123 the
        // same number as an extended one.
        QTest::newRow("eight digits are extended") << "< send 00000123 1 ff >" << send << "" << 0x123u << true << QByteArray("\xff", 1);
        // 0x800 is one above 0x7FF, the largest 11-bit id, so three digits can also mean an
        // extended frame.
        QTest::newRow("too wide for standard") << "< send 800 0 >" << send << "" << 0x800u << true << QByteArray();
        QTest::newRow("max extended") << "< send 1FFFFFFF 8 1 2 3 4 5 6 7 8 >" << send << "" << 0x1FFFFFFFu << true
                                      << QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        QTest::newRow("extra spaces") << "<   send  123  1  aB   >" << send << "" << 0x123u << false << QByteArray("\xab", 1);
    }

    void parsesCommands()
    {
        QFETCH(QString, message);
        QFETCH(int, kind);
        const ClientCommand command = parseClientMessage(message.toStdString());
        QCOMPARE(int(command.kind), kind);
        QVERIFY(command.error.empty());
        if (command.kind == ClientCommandKind::Open) {
            QFETCH(QString, channel);
            QCOMPARE(QString::fromStdString(command.channel), channel);
        }
        if (command.kind == ClientCommandKind::Send) {
            QFETCH(uint, id);
            QFETCH(bool, extended);
            QFETCH(QByteArray, data);
            QCOMPARE(command.frame.id, id);
            QCOMPARE(command.frame.extended(), extended);
            QVERIFY(!command.frame.remote());
            // The array is built with the parsed dlc as its length, so a wrong length fails here
            // as well as a wrong byte.
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(command.frame.data), command.frame.dlc), data);
        }
    }

    // Many rows sit just past a limit: 20000000 is one above the largest 29-bit id 1FFFFFFF,
    // 123456789 has nine digits, and 100 is one above the byte FF. The length is a single digit up
    // to 8, so 9, A and 01 are refused. The brackets need a space on their inner side.
    void refusesMalformed_data()
    {
        QTest::addColumn<QString>("message");
        for (const char* bad : {"<>", "< >", "<send 1 0>", "< send 1 0>", "< nope >", "< open >", "< open a b >",
                                "< open a;rm >", "< rawmode now >", "< send >", "< send 123 >", "< send xyz 0 >",
                                "< send 123 9 1 2 3 4 5 6 7 8 9 >", "< send 123 2 11 >", "< send 123 1 11 22 >",
                                "< send 123 1 100 >", "< send 123 1 -1 >", "< send 20000000 0 >",
                                "< send 123456789 0 >", "< send 123 A >", "< send 123 01 5 >"})
            QTest::newRow(bad) << QString::fromLatin1(bad);
    }

    void refusesMalformed()
    {
        QFETCH(QString, message);
        const ClientCommand command = parseClientMessage(message.toStdString());
        QCOMPARE(int(command.kind), int(ClientCommandKind::Invalid));
        // The error text must not be empty, since it is the only thing that says what was wrong.
        QVERIFY(!command.error.empty());
    }

    void splitsTheStream()
    {
        // Cut at every position, as reads may cut it.
        const std::string stream = "< open can0 >< rawmode >  \n< send 1 0 >junk< echo >";
        // The stream has 51 characters, which makes 52 cuts; the first and the last leave one of
        // the two pieces empty.
        for (size_t cut = 0; cut <= stream.size(); ++cut) {
            ClientMessageSplitter splitter;
            std::vector<std::string> messages;
            int garbage = 0;
            // The view is copied into a string, as the test keeps the messages after the call that
            // delivered them.
            auto onMessage = [&](std::string_view m) { messages.emplace_back(m); };
            auto onGarbage = [&] { ++garbage; };
            splitter.feed(std::string_view(stream).substr(0, cut), onMessage, onGarbage);
            splitter.feed(std::string_view(stream).substr(cut), onMessage, onGarbage);
            QCOMPARE(messages, (std::vector<std::string>{"< open can0 >", "< rawmode >", "< send 1 0 >", "< echo >"}));
            // "junk" counts once even when a cut divides it, as in "ju" and "nk". The blanks and
            // the line end between messages do not count at all.
            QCOMPARE(garbage, 1);
        }
    }

    // A message that never closes must not make the splitter store without limit. It is given up
    // as one piece of garbage, however many more pieces of it follow.
    void boundsAnEndlessMessage()
    {
        ClientMessageSplitter splitter;
        std::vector<std::string> messages;
        int garbage = 0;
        auto onMessage = [&](std::string_view m) { messages.emplace_back(m); };
        auto onGarbage = [&] { ++garbage; };
        splitter.feed("< send ", onMessage, onGarbage);
        // 10,000 pieces of ten digits make 100,000 characters without a closing bracket.
        for (int i = 0; i < 10000; ++i)
            splitter.feed("1111111111", onMessage, onGarbage);
        // The late ">" belongs to the message given up and is swallowed with it; the one after it
        // is delivered as usual.
        splitter.feed(" >< echo >", onMessage, onGarbage);
        QCOMPARE(garbage, 1);
        QCOMPARE(messages, (std::vector<std::string>{"< echo >"}));
    }

    void writesFrames_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<QString>("expected");
        QTest::newRow("standard") << 0x123u << 0 << QByteArray("\x11\x22", 2) << 2
                                  << "< frame 123 1734357787.000042 1122 > ";
        QTest::newRow("extended") << 0x1FFFFFFFu << int(FRAME_EXTENDED) << QByteArray("\xab", 1) << 1
                                  << "< frame 1FFFFFFF 1734357787.000042 AB > ";
        // With no data both spaces around the empty field remain, so two stand before the bracket.
        QTest::newRow("small extended keeps eight digits") << 0x5u << int(FRAME_EXTENDED) << QByteArray() << 0
                                                           << "< frame 00000005 1734357787.000042  > ";
        // The dlc is 4, yet no bytes are written, because a remote frame only asks for data.
        QTest::newRow("remote has no data") << 0x7FFu << int(FRAME_REMOTE) << QByteArray() << 4
                                            << "< frame 7FF 1734357787.000042  > ";
    }

    void writesFrames()
    {
        QFETCH(uint, id);
        QFETCH(int, flags);
        QFETCH(QByteArray, data);
        QFETCH(int, dlc);
        QFETCH(QString, expected);
        CanFrame frame;
        frame.id = id;
        frame.flags = static_cast<uint8_t>(flags);
        frame.dlc = static_cast<uint8_t>(dlc);
        // The copy goes by the size of `data` and not by dlc, which differ in the remote row: 0
        // bytes against a dlc of 4.
        std::memcpy(frame.data, data.constData(), static_cast<size_t>(data.size()));
        const FrameRow row = makeFrameRow(frame, Direction::Incoming, false, false, 1734357787000042ull);
        char buffer[MAX_FRAME_MESSAGE];
        const char* end = writeFrameMessage(row, buffer);
        QVERIFY(end - buffer <= qsizetype(MAX_FRAME_MESSAGE));
        // The length comes from the returned end pointer, so the test does not count on a
        // terminating zero.
        QCOMPARE(QString::fromLatin1(buffer, end - buffer), expected);
    }
};

// Nothing here needs an application object or an event loop.
QTEST_APPLESS_MAIN(TestSocketcandProtocol)
#include "test_socketcandprotocol.moc"
