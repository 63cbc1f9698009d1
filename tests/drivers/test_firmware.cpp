// The simulated adapter's firmware as the host sees it through the byte stream.
#include "drivers/firmware/adapterfirmware.h"

#include <QtTest>

namespace {

// Drives the simulated adapter with text commands and checks the bytes it gives back. Command
// bytes go in through exchange or come out through take, both with an explicit time in
// microseconds, so a test can cover seconds of bus traffic without waiting. Output comes as short
// answers, replies with a letter and hex digits, and frame lines, which frameLines picks out of
// the rest. Each test builds its own adapter, and time within a test only stays or moves forward.
// Output once taken is gone, so a test drains old output before it checks an exact answer.
constexpr uint64_t kSecond = 1'000'000;
constexpr uint64_t kStart = 50 * kSecond;  // any moment; the clock is ours

QByteArray take(AdapterFirmware& adapter, uint64_t nowUs)
{
    return QByteArray::fromStdString(adapter.takeOutput(nowUs));
}

// Writes and drains at the same moment, so the result holds what is due by nowUs: the answers, and
// also frames not yet taken. With a reply delay set it comes back empty, and the answer has to be
// fetched by a later take.
QByteArray exchange(AdapterFirmware& adapter, const QByteArray& bytes, uint64_t nowUs)
{
    // The view borrows the bytes without copying them, and its explicit length lets the data hold
    // any byte value.
    adapter.hostWrite(std::string_view(bytes.constData(), size_t(bytes.size())), nowUs);
    return take(adapter, nowUs);
}

// An adapter with a quiet bus, so that only answers come back.
std::unique_ptr<AdapterFirmware> quietAdapter(const char* serial = "ZT4A7701")
{
    auto adapter = std::make_unique<AdapterFirmware>(serial);
    // Without this the adapter would send its periodic frames as soon as a test opens the channel,
    // and the exact comparisons of later output would fail.
    adapter->setTraffic(false, kStart);
    return adapter;
}

// Splits at CR and keeps the pieces that begin with a frame letter. Plain CR answers become empty
// pieces and drop out. A BEL has no CR after it, so a frame directly behind one would begin with
// BEL and be left out.
QList<QByteArray> frameLines(const QByteArray& output)
{
    QList<QByteArray> lines;
    for (const QByteArray& line : output.split('\r')) {
        if (!line.isEmpty() && QByteArray("tTrR").contains(line.front()))
            lines.append(line);
    }
    return lines;
}

// Asks for the status and returns its two hex digits as a number, so "F80\r" gives 0x80. The reply
// must be exactly four bytes: a frame still waiting in the output makes the result -1, so callers
// take pending output at the same moment first.
int statusFlags(AdapterFirmware& adapter, uint64_t nowUs)
{
    const QByteArray reply = exchange(adapter, "F\r", nowUs);
    bool ok = false;
    const int value = reply.mid(1, 2).toInt(&ok, 16);
    return reply.size() == 4 && reply.front() == 'F' && reply.back() == '\r' && ok ? value : -1;
}

}  // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds. The
// rows reach it by column name through QFETCH, so names and types must agree in both.
class TestFirmware final : public QObject {
    Q_OBJECT

private slots:
    void commandAnswers_data()
    {
        QTest::addColumn<QByteArray>("commands");
        QTest::addColumn<QByteArray>("answers");
        // The rows expect one byte per command: CR when it is accepted, BEL when it is refused.
        // The next rows can be checked by counting, as in six commands and six CRs.
        QTest::newRow("empty line") << QByteArray("\r") << QByteArray("\r");
        QTest::newRow("close while closed") << QByteArray("C\r") << QByteArray("\r");
        QTest::newRow("set-up with fixed rate")
            << QByteArray("\rC\rS6\rM000007FF\rmFFFFFFFF\rO\r") << QByteArray("\r\r\r\r\r\r");
        QTest::newRow("set-up with timing registers") << QByteArray("\rC\rs031C\rL\r") << QByteArray("\r\r\r\r");
        QTest::newRow("close an open channel") << QByteArray("S6\rO\rC\r") << QByteArray("\r\r\r");
        // Neither way of opening works until a rate is set, by S or by the s registers as in the
        // row above.
        QTest::newRow("open without a rate") << QByteArray("O\rL\r") << QByteArray("\a\a");
        QTest::newRow("open twice") << QByteArray("S6\rO\rO\rL\r") << QByteArray("\r\r\a\a");
        QTest::newRow("rate while open") << QByteArray("S6\rO\rS5\rs001C\r") << QByteArray("\r\r\a\a");
        QTest::newRow("acceptance while open") << QByteArray("S6\rL\rM00000000\rmFFFFFFFF\r") << QByteArray("\r\r\a\a");
        QTest::newRow("unknown rate code") << QByteArray("Se\rS\rS66\r") << QByteArray("\a\a\a");
        // Three ways to be wrong, each with its own BEL: too few digits, a digit that is not hex,
        // and too many digits.
        QTest::newRow("malformed timing") << QByteArray("s01\rs0G1C\rs031C0\r") << QByteArray("\a\a\a");
        QTest::newRow("malformed acceptance") << QByteArray("M7FF\rm0000000G\r") << QByteArray("\a\a");
        QTest::newRow("time stamps") << QByteArray("Z\rZ0\rZ1\rZ2\r") << QByteArray("\r\r\r\a");
        QTest::newRow("register write") << QByteArray("W1055\rW10\rW105G\r") << QByteArray("\r\a\a");
        QTest::newRow("unknown command") << QByteArray("X\rQ1\r") << QByteArray("\a\a");
        QTest::newRow("command with extra text") << QByteArray("C1\rO \rFF\r") << QByteArray("\a\a\a");
        // However long the line, it earns a single BEL. The first CR ends it, and the second is an
        // empty line answered as usual, which shows that the adapter has recovered.
        QTest::newRow("overlong line") << QByteArray(200, 't') + "\r\r" << QByteArray("\a\r");
    }

    void commandAnswers()
    {
        QFETCH(QByteArray, commands);
        QFETCH(QByteArray, answers);
        auto whole = quietAdapter();
        QCOMPARE(exchange(*whole, commands, kStart), answers);

        // A command may arrive in pieces.
        auto split = quietAdapter();
        // Feeds one byte per call, each a microsecond after the last, and joins the answers. The
        // sum must equal the answer to the whole block, so a partial line has to survive between
        // calls and must not be answered early.
        QByteArray got;
        for (qsizetype i = 0; i < commands.size(); ++i)
            got += exchange(*split, commands.mid(i, 1), kStart + uint64_t(i));
        QCOMPARE(got, answers);
    }

    void channelState()
    {
        auto adapter = quietAdapter();
        exchange(*adapter, "S6\rL\r", kStart);
        QVERIFY(adapter->channelOpen());
        QVERIFY(adapter->listenOnly());
        QCOMPARE(adapter->bitsPerSecond(), 500000u);
        exchange(*adapter, "C\r", kStart);
        QVERIFY(!adapter->channelOpen());
        // The rate can be changed here only because the channel was closed first; an open channel
        // refuses s.
        exchange(*adapter, "s031C\rO\r", kStart);
        QVERIFY(adapter->channelOpen());
        QVERIFY(!adapter->listenOnly());
        // The setting s031C differs from s001C, used below for 500 kbit/s, only in its first byte.
        // A divider stored as one less than its value explains the result: 0 divides by 1, 3
        // divides by 4, and 500000 / 4 = 125000.
        QCOMPARE(adapter->bitsPerSecond(), 125000u);
    }

    void transmit_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("answer");
        // The line reads as type, identifier, length, data: t, 123, 2, then the bytes 11 and 22.
        // Capital letters take eight identifier digits instead of three, and remote frames carry a
        // length but no data.
        QTest::newRow("standard data") << QByteArray("S6\rO\r") << QByteArray("t12321122\r") << QByteArray("\r");
        QTest::newRow("standard remote") << QByteArray("S6\rO\r") << QByteArray("r1233\r") << QByteArray("\r");
        QTest::newRow("extended data") << QByteArray("S6\rO\r") << QByteArray("T000008001AB\r") << QByteArray("\r");
        QTest::newRow("extended remote") << QByteArray("S6\rO\r") << QByteArray("R1FFFFFFF8\r") << QByteArray("\r");
        QTest::newRow("channel closed") << QByteArray() << QByteArray("t12321122\r") << QByteArray("\a");
        QTest::newRow("closed again") << QByteArray("S6\rO\rC\r") << QByteArray("t1230\r") << QByteArray("\a");
        QTest::newRow("listen-only") << QByteArray("S6\rL\r") << QByteArray("t12321122\r") << QByteArray("\a");
        // The length digit promises two bytes and only one follows.
        QTest::newRow("malformed") << QByteArray("S6\rO\r") << QByteArray("t1232AA\r") << QByteArray("\a");
        // Identifier 0x800 is one above 0x7FF, the largest that fits in 11 bits.
        QTest::newRow("standard id too big") << QByteArray("S6\rO\r") << QByteArray("t8000\r") << QByteArray("\a");
        // The controller takes the frame; at a wrong rate it just never gets on the bus.
        QTest::newRow("wrong bit rate") << QByteArray("S5\rO\r") << QByteArray("t1230\r") << QByteArray("\r");
    }

    void transmit()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, answer);
        auto adapter = quietAdapter();
        exchange(*adapter, setup, kStart);
        QCOMPARE(exchange(*adapter, line, kStart + 10), answer);
    }

    void refusedTransmit()
    {
        auto adapter = quietAdapter();
        exchange(*adapter, "S6\rO\r", kStart);
        adapter->setRefuseTransmit(true);
        QCOMPARE(exchange(*adapter, "t1230\r", kStart), QByteArray("\a"));
        // An empty line is still accepted, so the refusal concerns transmitting and not the whole
        // command channel.
        QCOMPARE(exchange(*adapter, "\r", kStart), QByteArray("\r"));
        adapter->setRefuseTransmit(false);
        QCOMPARE(exchange(*adapter, "t1230\r", kStart), QByteArray("\r"));
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("status, all well") << QByteArray("S6\rO\r") << QByteArray("F\r") << QByteArray("F00\r");
        QTest::newRow("version") << QByteArray() << QByteArray("V\r") << QByteArray("V1013\r");
        // Only the last four characters of the serial ZT4A7701 are reported.
        QTest::newRow("serial") << QByteArray() << QByteArray("N\r") << QByteArray("N7701\r");
        QTest::newRow("error capture, all well") << QByteArray("S6\rO\r") << QByteArray("E\r") << QByteArray("E00\r");
        QTest::newRow("arbitration lost, none yet") << QByteArray() << QByteArray("A\r") << QByteArray("A00\r");
        QTest::newRow("mode register, closed") << QByteArray() << QByteArray("G00\r") << QByteArray("G01\r");
        QTest::newRow("mode register, listen-only") << QByteArray("S6\rL\r") << QByteArray("G00\r")
                                                    << QByteArray("G02\r");
        QTest::newRow("timing register 0") << QByteArray("s031C\r") << QByteArray("G06\r") << QByteArray("G03\r");
        QTest::newRow("timing register 1") << QByteArray("s031C\r") << QByteArray("G07\r") << QByteArray("G1C\r");
        // The acceptance values are read back one byte at a time: of 12345678, register 10 holds
        // the top byte 12, and for the mask register 17 holds the low byte 78.
        QTest::newRow("acceptance code, top byte") << QByteArray("M12345678\r") << QByteArray("G10\r")
                                                   << QByteArray("G12\r");
        QTest::newRow("acceptance mask, low byte") << QByteArray("m12345678\r") << QByteArray("G17\r")
                                                   << QByteArray("G78\r");
        QTest::newRow("register written before") << QByteArray("W2A5A\r") << QByteArray("G2A\r")
                                                 << QByteArray("G5A\r");
        // Only the low seven bits of the number count: 0xAA & 0x7F = 0x2A, the register just
        // written.
        QTest::newRow("register number above 0x7F") << QByteArray("W2A5A\r") << QByteArray("GAA\r")
                                                    << QByteArray("G5A\r");
        QTest::newRow("register read, malformed") << QByteArray() << QByteArray("G1\r") << QByteArray("\a");
    }

    void replies()
    {
        QFETCH(QByteArray, setup);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, reply);
        auto adapter = quietAdapter();
        // The setup answers are taken and dropped here, so that the comparison below sees the
        // reply alone.
        exchange(*adapter, setup, kStart);
        QCOMPARE(exchange(*adapter, query, kStart + 10), reply);
    }

    void serialShorterThanFour()
    {
        auto adapter = quietAdapter("AB");
        // A serial with fewer than four characters is filled with zeros on the left.
        QCOMPARE(exchange(*adapter, "N\r", kStart), QByteArray("N00AB\r"));
    }

    void periodicTraffic()
    {
        AdapterFirmware adapter("ZT4A7701");
        // Exactly two CRs also means that no frame is sent at the very moment of opening.
        QCOMPARE(exchange(adapter, "S6\rO\r", kStart), QByteArray("\r\r"));
        QByteArray output;
        for (uint64_t t = kStart; t <= kStart + kSecond; t += 7'000)
            output += take(adapter, t);
        // Steps of 7 ms end at 994 ms, so one more take at the full second collects the frames of
        // the last 6 ms.
        output += take(adapter, kStart + kSecond);
        const QList<QByteArray> lines = frameLines(output);
        // Compares the adapter's own count with the lines received, so a frame lost or doubled
        // between polls shows up.
        QCOMPARE(uint64_t(lines.size()), adapter.framesSent());

        const auto count = [&](const QByteArray& prefix) {
            return int(std::count_if(lines.begin(), lines.end(),
                                     [&](const QByteArray& l) { return l.startsWith(prefix); }));
        };
        QCOMPARE(count("t100"), 100);  // every 10 ms
        QCOMPARE(count("T18FEF100"), 20);  // every 50 ms
        QCOMPARE(count("r7DF"), 1);  // every second
        QCOMPARE(count("t2A58"), 10);  // every 100 ms, printable text
        QVERIFY(lines.contains("t2A58" + QByteArray("ZENTARO!").toHex().toUpper()));
        // 100 + 20 + 1 + 10 = 131, so no frames of another kind are in the output.
        QCOMPARE(lines.size(), 131);
    }

    void nothingWhileClosed()
    {
        AdapterFirmware adapter("ZT4A7701");
        exchange(adapter, "S6\r", kStart);
        // Setting the rate is not enough for traffic; a whole second passes without a byte until O
        // opens the channel.
        QCOMPARE(take(adapter, kStart + kSecond), QByteArray());
        exchange(adapter, "O\r", kStart + kSecond);
        QVERIFY(!frameLines(take(adapter, kStart + 2 * kSecond)).isEmpty());
        exchange(adapter, "C\r", kStart + 2 * kSecond);
        QCOMPARE(take(adapter, kStart + 3 * kSecond), QByteArray());
    }

    void trafficSwitchedOff()
    {
        AdapterFirmware adapter("ZT4A7701");
        exchange(adapter, "S6\rO\r", kStart);
        // This take also empties the output up to the moment of the switch. Frames from before it
        // would otherwise appear in the comparison below, which expects no bytes at all.
        QVERIFY(!frameLines(take(adapter, kStart + kSecond / 2)).isEmpty());
        adapter.setTraffic(false, kStart + kSecond / 2);
        QCOMPARE(take(adapter, kStart + 2 * kSecond), QByteArray());
    }

    void timeStamps()
    {
        AdapterFirmware adapter("ZT4A7701");
        const uint64_t minute = 60 * kSecond;  // stamps count milliseconds modulo one minute
        // Opening 100 ms before a full minute lets the stamps be switched on just as their count
        // wraps to zero.
        exchange(adapter, "S6\rO\r", 2 * minute - 100'000);
        // A frame of 0x100 without a stamp has 1 + 3 + 1 + 16 = 21 characters: type, identifier,
        // length and eight data bytes in hex. A stamp adds four hex digits, which gives the 25
        // below.
        for (const QByteArray& line : frameLines(take(adapter, 2 * minute)))
            QVERIFY2(!line.startsWith("t100") || line.size() == 21, line.constData());

        QCOMPARE(exchange(adapter, "Z\r", 2 * minute), QByteArray("\r"));
        const QList<QByteArray> lines = frameLines(take(adapter, 2 * minute + 50'000));
        QVERIFY(!lines.isEmpty());
        for (const QByteArray& line : lines) {
            QVERIFY2(!line.startsWith("t100") || line.size() == 25, line.constData());
            bool ok = false;
            const int stamp = line.right(4).toInt(&ok, 16);
            QVERIFY(ok);
            // These frames fall within 50 ms after the wrap, so their stamps are at most 50.
            // Without the wrap the count would be near 120000, more than four hex digits can hold.
            QVERIFY2(stamp <= 50, line.constData());
        }

        QCOMPARE(exchange(adapter, "Z0\r", 2 * minute + 50'000), QByteArray("\r"));
        for (const QByteArray& line : frameLines(take(adapter, 2 * minute + 100'000)))
            QVERIFY2(!line.startsWith("t100") || line.size() == 21, line.constData());
    }

    void acceptanceFilter()
    {
        // A standard identifier sits in the top 11 bits of the code: 0x100 << 21 = 0x20000000.
        // Mask bits set to 1 are ignored, so 001FFFFF leaves just those 11 bits to compare. Both
        // values go in before O, since an open channel refuses them.
        AdapterFirmware adapter("ZT4A7701");
        // Standard id 0x100 exactly, RTR and the rest don't care.
        QCOMPARE(exchange(adapter, "S6\rM20000000\rm001FFFFF\rO\r", kStart), QByteArray("\r\r\r\r"));
        const QList<QByteArray> lines = frameLines(take(adapter, kStart + kSecond));
        QCOMPARE(lines.size(), 100);
        for (const QByteArray& line : lines)
            QVERIFY2(line.startsWith("t100"), line.constData());
        // Frames the filter rejects are not counted as sent; the count is 100 and not the 131 of
        // unfiltered traffic.
        QCOMPARE(adapter.framesSent(), uint64_t(100));
    }

    void wrongBitRate_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<bool>("frames");
        // The simulated bus runs at 500 kbit/s. What matters is the resulting rate, not whether S
        // or s set it.
        QTest::newRow("fixed 500") << QByteArray("S6\rO\r") << true;
        QTest::newRow("registers for 500") << QByteArray("s001C\rO\r") << true;
        QTest::newRow("fixed 250") << QByteArray("S5\rO\r") << false;
        QTest::newRow("registers for 125") << QByteArray("s031C\rO\r") << false;
        QTest::newRow("fixed 1000, listen-only") << QByteArray("S8\rL\r") << false;
    }

    void wrongBitRate()
    {
        QFETCH(QByteArray, setup);
        QFETCH(bool, frames);
        AdapterFirmware adapter("ZT4A7701");
        exchange(adapter, setup, kStart);
        // Besides checking for frames, this empties the output, so the status query that follows
        // gets a reply of its own.
        QCOMPARE(frameLines(take(adapter, kStart + kSecond)).isEmpty(), !frames);
        const int status = statusFlags(adapter, kStart + kSecond);
        // Has to come before the bit test, because -1 has all its bits set and would look like a
        // bus error.
        QVERIFY(status >= 0);
        QCOMPARE(bool(status & 0x80), !frames);  // bus error
        QCOMPARE(exchange(adapter, "E\r", kStart + kSecond), frames ? QByteArray("E00\r") : QByteArray("E62\r"));
    }

    void remoteRequestAnswered_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");  // empty: nobody answers
        // The length digit of the request decides how many bytes come back: 4 brings A0 to A3, 0
        // brings a frame without data.
        QTest::newRow("four bytes") << QByteArray("r3214\r") << QByteArray("t3214A0A1A2A3");
        QTest::newRow("no data") << QByteArray("r3210\r") << QByteArray("t3210");
        QTest::newRow("another id") << QByteArray("r3224\r") << QByteArray();
        QTest::newRow("data frame, not a request") << QByteArray("t3210\r") << QByteArray();
    }

    void remoteRequestAnswered()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        auto adapter = quietAdapter();
        exchange(*adapter, "S6\rO\r", kStart);
        QCOMPARE(exchange(*adapter, request, kStart), QByteArray("\r"));  // the answer comes after the ack
        const QList<QByteArray> lines = frameLines(take(*adapter, kStart + kSecond));
        // Compares the whole list, so a second answer, or the host's own frame echoed back, would
        // fail as well.
        QCOMPARE(lines, answer.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{answer});
    }

    void arbitrationLost()
    {
        AdapterFirmware adapter("ZT4A7701");
        exchange(adapter, "S6\rO\r", kStart);
        // Find the moment node 0x100 starts a frame, and send 0x123 at that moment.
        uint64_t t = kStart;
        // Moves in steps of one microsecond, so that t stops at the exact moment the frame
        // appears; a coarser step would miss the collision. The upper limit ends the search if no
        // such frame comes.
        while (!take(adapter, t).contains("t100") && t < kStart + kSecond)
            ++t;
        QVERIFY(t < kStart + kSecond);
        // The CR only says that the adapter took the frame. The lost arbitration shows in the
        // status and in the A reply, not in this answer.
        QCOMPARE(exchange(adapter, "t1230\r", t), QByteArray("\r"));
        const int status = statusFlags(adapter, t);
        QVERIFY(status >= 0 && (status & 0x40));
        // A 0 bit beats a 1 bit on the bus. 0x100 is 001 0000 0000 and 0x123 is 001 0010 0011: the
        // top five bits agree, and the sixth, number 5 when counted from 0, is where 0x123 sends a
        // 1 and loses.
        QCOMPARE(exchange(adapter, "A\r", t), QByteArray("A05\r"));  // lost at id bit 5 from the top
        QCOMPARE(statusFlags(adapter, t) & 0x40, 0);  // cleared once read

        // A lower identifier at the next frame of 0x100 wins.
        t += 1;
        while (!take(adapter, t).contains("t100") && t < kStart + 2 * kSecond)
            ++t;
        // 0x050 has a 0 where 0x100 has its single 1, so it wins there and the flag stays clear.
        QCOMPARE(exchange(adapter, "t0500\r", t), QByteArray("\r"));
        QCOMPARE(statusFlags(adapter, t) & 0x40, 0);
    }

    void replyDelay()
    {
        auto adapter = quietAdapter();
        adapter->setReplyDelayUs(5'000);
        QCOMPARE(exchange(*adapter, "V\r", kStart), QByteArray());
        QCOMPARE(take(*adapter, kStart + 4'999), QByteArray());
        // The delay is inclusive: the reply is absent at 4999 microseconds and present at exactly
        // 5000.
        QCOMPARE(take(*adapter, kStart + 5'000), QByteArray("V1013\r"));
    }

    void silentAdapter()
    {
        AdapterFirmware adapter("ZT4A7701");
        adapter.setSilent(true);
        QCOMPARE(exchange(adapter, "\rS6\rO\rV\r", kStart), QByteArray());
        // A silent adapter does not merely hold back its answers; it does not carry out the
        // commands either, so the channel stays closed.
        QVERIFY(!adapter.channelOpen());
        QCOMPARE(take(adapter, kStart + kSecond), QByteArray());
    }

    void trafficRate_data()
    {
        QTest::addColumn<int>("framesPerSecond");
        QTest::addColumn<uint64_t>("step");
        QTest::newRow("20000/s in 100 ms ticks") << 20000 << uint64_t(100'000);
        QTest::newRow("20000/s in uneven steps") << 20000 << uint64_t(33'333);
        QTest::newRow("3000/s in 1 ms steps") << 3000 << uint64_t(1'000);
    }

    void trafficRate()
    {
        QFETCH(int, framesPerSecond);
        QFETCH(uint64_t, step);
        AdapterFirmware adapter("ZT4A7701");
        adapter.setTrafficRate(uint32_t(framesPerSecond), kStart);
        exchange(adapter, "S6\rO\r", kStart);
        QByteArray output;
        for (uint64_t t = kStart; t <= kStart + 2 * kSecond; t += step)
            output += take(adapter, t);
        // Uneven steps stop short of the end: 60 * 33333 = 1999980, which leaves 20 microseconds
        // for this last take.
        output += take(adapter, kStart + 2 * kSecond);

        const QList<QByteArray> lines = frameLines(output);
        const double expected = 2.0 * framesPerSecond;
        // Allows one percent either way, so 39600 to 40400 lines for 20000 frames per second over
        // two seconds.
        QVERIFY2(std::abs(lines.size() - expected) <= expected / 100, QByteArray::number(lines.size()).constData());
        QCOMPARE(uint64_t(lines.size()), adapter.framesSent());
        QCOMPARE(adapter.framesDropped(), uint64_t(0));
        for (const char type : {'t', 'T', 'r', 'R'}) {
            QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QByteArray& l) { return l.front() == type; }));
        }
        // In a standard frame the length digit follows the type and three identifier digits, at
        // index 4. The test for 't' keeps out extended frames, where that index is still inside
        // the identifier.
        for (const char dlc : {'0', '8'}) {
            QVERIFY(std::any_of(lines.begin(), lines.end(),
                                [&](const QByteArray& l) { return l.startsWith('t') && l[4] == dlc; }));
        }
    }

    void longPauseKeepsOneSecond()
    {
        AdapterFirmware adapter("ZT4A7701");
        adapter.setTrafficRate(20000, kStart);
        exchange(adapter, "S6\rO\r", kStart);
        const QList<QByteArray> lines = frameLines(take(adapter, kStart + 10 * kSecond));
        QVERIFY(lines.size() <= 20000);
        QVERIFY(lines.size() >= 19000);
        // Ten seconds at 20000 per second make 200000 frames. At most one second's worth is
        // delivered, and each of the others must be counted as dropped, so the sum is exact even
        // though the number of lines may vary.
        QCOMPARE(uint64_t(lines.size()) + adapter.framesDropped(), uint64_t(200000));
        QVERIFY(statusFlags(adapter, kStart + 10 * kSecond) & 0x08);  // data overrun
    }
};

// No application object is created, and none is needed: the tests pass the time in themselves and
// wait for no events.
QTEST_APPLESS_MAIN(TestFirmware)
#include "test_firmware.moc"
