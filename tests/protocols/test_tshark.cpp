// Our transactions against tshark's dissectors, which nobody here wrote: the same
// generated traffic (every ISO-TP frame type, 11- and 29-bit identifiers, normal and
// extended addressing, broken messages, OBD-II and J1939) written with our pcapng
// writer and decoded by both. tshark needs to be told which identifiers carry ISO-TP
// (iso15765.can.ids / can.extended_ids), the addressing (iso15765.addressing) and what
// rides on it (Decode As: iso15765.subdissector as UDS or OBD-II; can.subdissector as
// J1939), in a settings folder of the test's own.
#include "formats/pcapngwriter.h"
#include "protocols/isotpreassembler.h"
#include "protocols/j1939id.h"
#include "protocols/obd2decoder.h"
#include "protocols/transactionlog.h"
#include "traffic.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

namespace {

// The whole suite depends on this fixed path. initTestCase checks it once, and a tshark installed
// elsewhere counts as absent.
const QString TSHARK = QStringLiteral("/usr/bin/tshark");

std::vector<uint8_t> bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Appends `body` counting bytes to the head, so the payload is longer than `body`: a two-byte head
// with 998 gives 1000 bytes, a three-byte head with 4092 gives 4095. The differing neighbours make
// a lost or swapped segment change the content.
std::vector<uint8_t> withBody(std::initializer_list<int> head, size_t body, uint8_t start = 0x30)
{
    std::vector<uint8_t> out = bytes(head);
    const std::vector<uint8_t> more = counting(body, start);
    out.insert(out.end(), more.begin(), more.end());
    return out;
}

// strlen leaves the terminating zero out, so three head bytes and a 17-character VIN give exactly
// 20 bytes, which no longer fits a single frame.
std::vector<uint8_t> text(std::initializer_list<int> head, const char* ascii)
{
    std::vector<uint8_t> out = bytes(head);
    out.insert(out.end(), ascii, ascii + std::strlen(ascii));
    return out;
}

} // namespace

// Each test fills a Traffic, hands the same rows to our decoder and to tshark(), reduces both
// results to strings of one layout joined by '|', and compares the lists. The count checked before
// the UDS and OBD-II comparisons keeps two empty lists from passing as agreement.
class TestTshark final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void udsNormalAddressing();
    void udsExtendedAddressing();
    void obd2();
    void j1939();

private:
    // Writes the rows as pcapng and gives tshark's fields, one line per frame.
    QStringList tshark(const std::vector<FrameRow>& rows, const QString& decodeAs, const QStringList& options,
                       const QStringList& fields);
    // Shared by all the tests: every tshark() call overwrites the capture and the settings of the
    // one before. The folder is deleted with the test object.
    QTemporaryDir m_dir;
};

void TestTshark::initTestCase()
{
    // A skip raised in initTestCase skips all the test functions, so a machine without tshark
    // reports skips and not failures.
    if (!QFile::exists(TSHARK))
        QSKIP("tshark is not installed");
    QVERIFY(m_dir.isValid());
}

// Failures come back as a single line without any '|'. The UDS and OBD-II parsers drop such a line
// for having too few fields, and the J1939 test sees the wrong number of lines, so the caller's
// comparison fails.
QStringList TestTshark::tshark(const std::vector<FrameRow>& rows, const QString& decodeAs, const QStringList& options,
                               const QStringList& fields)
{
    const QString path = m_dir.filePath("traffic.pcapng");
    {
        std::string file = pcapngHeader();
        for (const FrameRow& row : rows) {
            char packet[PCAPNG_PACKET_BYTES];
            // The packet length varies, so the writer returns the end of what it wrote and only
            // that part of the buffer is appended.
            const char* end = writePcapngPacket(row, row.hostMicros, packet);
            file.append(packet, static_cast<size_t>(end - packet));
        }
        // Lives in its own block so that the file is flushed and closed before tshark opens it.
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file.data(), qint64(file.size())) != qint64(file.size()))
            return {"cannot write"};
    }
    const QString config = m_dir.filePath("home/.config/wireshark");
    // Also creates the home folder that the environment below points to.
    QDir().mkpath(config);
    QFile entries(config + "/decode_as_entries");
    // Truncated because the previous test left its own Decode As entry here, and it must not apply
    // to this run.
    if (!entries.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {"cannot write settings"};
    // An entry names the dissector table, the selector in it, the default and the dissector to use
    // instead.
    entries.write(QString("decode_as_entry: %1\n").arg(decodeAs).toUtf8());
    // The object lives until the function returns, so without this close the entry could still be
    // in the buffer when tshark starts.
    entries.close();

    // The frame number is requested first, so it is column 0 of every line and the caller's fields
    // start at column 1, in the order given.
    QStringList args{"-n", "-r", path, "-T", "fields", "-E", "separator=|", "-e", "frame.number"};
    for (const QString& field : fields)
        args << "-e" << field;
    args << options;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both variables lead to the temporary folder, so tshark finds the settings written above and
    // not those of the user running the tests.
    env.insert("HOME", m_dir.filePath("home"));
    env.insert("XDG_CONFIG_HOME", m_dir.filePath("home/.config"));
    process.setProcessEnvironment(env);
    process.start(TSHARK, args);
    // A process that could not start also ends up here, because waitForFinished then returns
    // false. The exit status is checked before the exit code, which means nothing after a crash.
    if (!process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("tshark failed: %s", process.readAllStandardError().constData());
        return {"tshark failed"};
    }
    // Only the empty piece after the last newline is dropped. A frame without any of the requested
    // fields still has its number and separators, so it keeps its line.
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

namespace {

// Our side: every whole ISO-TP message as "frame|id|first byte|length|DID|NRC",
// the frame being the one that completed it (1-based, as tshark counts).
QStringList ourMessages(const std::vector<FrameRow>& rows, const IsoTpPair* pair = nullptr)
{
    // An extended addressing pair has to be registered before the first frame is taken, since the
    // frames themselves do not say that their first byte is an address.
    IsoTpReassembler reassembler;
    if (pair)
        reassembler.addressing().addPair(*pair);
    std::vector<IsoTpMessage> messages;
    // The row index is passed as the frame's reference, and it comes back in the message's list of
    // frames.
    for (size_t i = 0; i < rows.size(); ++i)
        reassembler.take(rows[i], i, messages);
    QStringList out;
    for (const IsoTpMessage& m : messages) {
        // Broken messages are reported too, but tshark has no whole message to set against them.
        if (!m.ok())
            continue;
        const std::vector<uint8_t>& p = m.payload;
        // Only requests and replies of service 0x22 get an identifier here, high byte first: 22 F1
        // 90 gives 0xF190, written as 61840. Other services leave the column empty, even 0x2E,
        // which carries one as well.
        const bool did = (p[0] == 0x22 || p[0] == 0x62) && p.size() >= 3;
        // Row indexes start at 0, hence the + 1. The last column is filled for negative replies
        // only: 7F 27 35 gives 53.
        out << QString("%1|%2|%3|%4|%5|%6")
                   .arg(m.frames.back() + 1)
                   .arg(m.id)
                   .arg(p[0])
                   .arg(p.size())
                   .arg(did ? QString::number((p[1] << 8) | p[2]) : QString())
                   .arg(p[0] == 0x7F && p.size() >= 3 ? QString::number(p[2]) : QString());
    }
    // Both sides are sorted as text, so frame 10 comes before frame 2. That is harmless as long as
    // both lists are sorted the same way.
    out.sort();
    return out;
}

// tshark's side: frames where UDS was decoded, the first byte put back together from
// the service and reply bits; a single frame's length is the one its PCI gives.
QStringList theirUds(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        const QStringList f = line.split('|');
        // Eight columns are the frame number and the seven UDS_FIELDS. An empty service column
        // means UDS was not decoded in this frame, as in flow control or the early segments of a
        // long message.
        if (f.size() < 8 || f[2].isEmpty())
            continue;
        // Base 0 accepts both hexadecimal and decimal output. Service 0x22 with the reply flag set
        // becomes 0x62, the first byte our side reports.
        const unsigned sid = f[2].toUInt(nullptr, 0) | (f[3].toUInt(nullptr, 0) ? 0x40 : 0);
        // The reassembled length exists only on the frame that completes a segmented message, so
        // it is preferred. A single frame leaves it empty and uses its own data length.
        const QString length = f[4].isEmpty() ? f[5] : f[4];
        // Brings hexadecimal and decimal output to plain decimal, and keeps an empty field empty
        // so that it matches our empty column instead of turning into 0.
        const auto number = [](const QString& field) {
            return field.isEmpty() ? field : QString::number(field.toUInt(nullptr, 0));
        };
        out << QString("%1|%2|%3|%4|%5|%6").arg(f[0], f[1]).arg(sid).arg(length, number(f[6]), number(f[7]));
    }
    out.sort();
    return out;
}

const QStringList UDS_FIELDS{"can.id", "uds.sid", "uds.reply", "iso15765.reassembled.length", "iso15765.data_length",
                             "uds.rdbi.data_identifier", "uds.err.code"};

} // namespace

void TestTshark::udsNormalAddressing()
{
    const IsoTpSide tester{0x7E0}, ecu{0x7E8}, tester29{0x18DA10F1, true}, ecu29{0x18DAF110, true};
    Traffic t;
    t.isoTp(tester, ecu, bytes({0x10, 0x03}));
    t.isoTp(ecu, tester, bytes({0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}));
    t.isoTp(tester, ecu, bytes({0x22, 0xF1, 0x90}));
    // 20 bytes: six in the first frame, then two full consecutive frames of seven, without
    // padding.
    t.isoTp(ecu, tester, text({0x62, 0xF1, 0x90}, "WVWZZZ1KZAM123456"));
    t.isoTp(tester, ecu, bytes({0x27, 0x01}));
    t.isoTp(ecu, tester, bytes({0x67, 0x01, 0x11, 0x22, 0x33, 0x44}));
    t.isoTp(tester, ecu, bytes({0x27, 0x02, 0xAA, 0xBB, 0xCC, 0xDD}));
    t.isoTp(ecu, tester, bytes({0x7F, 0x27, 0x35}));
    t.isoTp(tester, ecu, withBody({0x2E, 0xF1, 0x98}, 12));
    t.isoTp(ecu, tester, bytes({0x6E, 0xF1, 0x98}));
    t.isoTp(tester, ecu, bytes({0x31, 0x01, 0xFF, 0x00}));
    t.isoTp(ecu, tester, bytes({0x71, 0x01, 0xFF, 0x00, 0x00}));
    t.isoTp(tester, ecu, bytes({0x22, 0xF1, 0x8C}));
    t.isoTp(ecu, tester, bytes({0x7F, 0x22, 0x78}));
    // 100 bytes in blocks of three: 14 consecutive frames, with flow control after the first frame
    // and again after the 3rd, 6th, 9th and 12th.
    t.isoTp(ecu, tester, withBody({0x62, 0xF1, 0x8C}, 97), 3);
    // 1000 bytes need 142 consecutive frames, so the four-bit sequence number wraps several times.
    t.isoTp(tester, ecu, withBody({0x36, 0x01}, 998));
    t.isoTp(ecu, tester, bytes({0x76, 0x01}));
    t.isoTp(tester, ecu, bytes({0x22, 0x01, 0x00}));
    // 4095 bytes in all, the longest message the 12-bit length of a first frame can announce.
    t.isoTp(ecu, tester, withBody({0x62, 0x01, 0x00}, 4092));
    t.isoTp(tester29, ecu29, bytes({0x22, 0xF1, 0x90}));
    t.isoTp(ecu29, tester29, withBody({0x62, 0xF1, 0x90}, 197), 8);
    t.isoTp(tester29, ecu29, bytes({0x11, 0x01}));
    t.isoTp(ecu29, tester29, bytes({0x51, 0x01}));
    // Broken: a sequence error, a message whose flow control never comes, a stray
    // consecutive frame, and a first frame cut short by a single frame.
    t.isoTp(tester, ecu, bytes({0x22, 0xF1, 0x91}));
    // Announces 0x14 = 20 bytes and carries six. The 14 missing bytes would need frames 0x21 and
    // 0x22, but 0x23 follows 0x21 below.
    t.frame(ecu, {0x10, 0x14, 0x62, 0xF1, 0x91, 1, 2, 3});
    t.flowControl(tester);
    t.frame(ecu, {0x21, 4, 5, 6, 7, 8, 9, 10});
    t.frame(ecu, {0x23, 11, 12, 13, 14, 15, 16, 17});
    t.wait(2'000'000);
    t.frame(ecu, {0x10, 0x14, 0x62, 0xF1, 0x91, 1, 2, 3});
    t.wait(2'000'000);
    t.frame(ecu, {0x22, 1, 2, 3});
    t.isoTp(tester, ecu, bytes({0x3E, 0x00}));
    t.frame(ecu, {0x10, 0x14, 0x62, 0xF1, 0x91, 1, 2, 3});
    t.flowControl(tester);
    // This reply is whole and is counted, although it ends the message begun just before it.
    t.isoTp(ecu, tester, bytes({0x7E, 0x00}));

    const QStringList ours = ourMessages(t.rows);
    // The 23 messages before the broken part, plus the two requests and the final reply sent whole
    // within it.
    QCOMPARE(ours.size(), 26);
    // tshark takes the identifiers in decimal: 2016-2031 is 0x7E0 to 0x7EF.
    const QStringList lines = tshark(t.rows, "iso15765.subdissector,0,(none),UDS",
                                     {"-o", "iso15765.can.ids:2016-2031", "-o",
                                      "iso15765.can.extended_ids:" + QString::number(0x18DA10F1) + ","
                                          + QString::number(0x18DAF110)},
                                     UDS_FIELDS);
    QCOMPARE(theirUds(lines), ours);
}

void TestTshark::udsExtendedAddressing()
{
    // Has to agree with the two sides below: 0x6F1 sends with address byte 0x40 in front, 0x640
    // answers with 0xF1.
    const IsoTpPair pair{0x6F1, 0x640, false, true, 0x40, 0xF1};
    const IsoTpSide tester{0x6F1, false, true, 0x40}, ecu{0x640, false, true, 0xF1};
    Traffic t;
    t.isoTp(tester, ecu, bytes({0x10, 0x03}));
    t.isoTp(ecu, tester, bytes({0x50, 0x03, 0x00, 0x32, 0x01, 0xF4}));
    t.isoTp(tester, ecu, bytes({0x22, 0xF1, 0x90}));
    // The address byte takes one place in each frame, so the same 20 bytes now need three
    // consecutive frames: 5 + 6 + 6 + 3.
    t.isoTp(ecu, tester, text({0x62, 0xF1, 0x90}, "WVWZZZ1KZAM123456"));
    t.isoTp(tester, ecu, withBody({0x2E, 0xF1, 0x98}, 40));
    t.isoTp(ecu, tester, bytes({0x6E, 0xF1, 0x98}));
    t.isoTp(tester, ecu, bytes({0x22, 0x01, 0x00}));
    t.isoTp(ecu, tester, withBody({0x62, 0x01, 0x00}, 300), 4);
    t.isoTp(tester, ecu, bytes({0x22, 0x01, 0x01}));
    t.frame(ecu, {0x10, 0x20, 0x62, 0x01, 0x01, 1, 2});
    t.flowControl(tester);
    // Sequence number 2 where 1 is due, so the 32-byte reply is never completed.
    t.frame(ecu, {0x22, 3, 4, 5, 6, 7, 8});
    const QStringList ours = ourMessages(t.rows, &pair);
    // The nine messages sent with isoTp. The reply written frame by frame at the end does not
    // count.
    QCOMPARE(ours.size(), 9);
    // 1600 is 0x640 and 1777 is 0x6F1.
    const QStringList lines = tshark(t.rows, "iso15765.subdissector,0,(none),UDS",
                                     {"-o", "iso15765.can.ids:1600,1777", "-o", "iso15765.addressing:Extended addressing"},
                                     UDS_FIELDS);
    QCOMPARE(theirUds(lines), ours);
}

namespace {

// "frame|id|first byte|PID|value": values of the PIDs both decode, the VIN as text.
QStringList ourObd(const std::vector<FrameRow>& rows)
{
    IsoTpReassembler reassembler;
    std::vector<IsoTpMessage> messages;
    for (size_t i = 0; i < rows.size(); ++i)
        reassembler.take(rows[i], i, messages);
    QStringList out;
    for (const IsoTpMessage& m : messages) {
        // tshark takes OBD-II queries on the functional identifier only, not a
        // physical request on 7E0..7E7 (which the standard allows too).
        if (m.id >= 0x7E0 && m.id <= 0x7E7)
            continue;
        const std::vector<uint8_t>& p = m.payload;
        QString value;
        // The data starts after the mode and PID bytes: 41 0C 1A F8 leaves 1A F8, which is 6904 /
        // 4 = 1726 rpm.
        if (p[0] == 0x41 && p.size() >= 3) {
            if (const auto v = obdValue(p[1], Bytes(p).subspan(2)))
                value = QString::number(v->value, 'g', 6);
        } else if (const auto vin = obdVin(p)) {
            value = QString::fromStdString(*vin);
        }
        // Only modes 01 and 09 and their answers get a PID here, because theirObd asks tshark for
        // those two PID fields alone.
        const bool pid = (p[0] == 0x01 || p[0] == 0x41 || p[0] == 0x09 || p[0] == 0x49) && p.size() >= 2;
        out << QString("%1|%2|%3|%4|%5")
                   .arg(m.frames.back() + 1)
                   .arg(m.id)
                   .arg(p[0] & 0x3F)  // tshark names the mode, answer or not
                   .arg(pid ? QString::number(p[1]) : QString())
                   .arg(value);
    }
    out.sort();
    return out;
}

QStringList theirObd(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        const QStringList f = line.split('|');
        // Ten columns: the frame number, then the nine fields listed in obd2(), read by position.
        // An empty mode means OBD-II was not decoded.
        if (f.size() < 10 || f[2].isEmpty())
            continue;
        const QString pid = f[3].isEmpty() ? f[4] : f[3];
        QString value;
        // Columns 5 to 8 are numeric values and 9 is the VIN. Numbers go through the same
        // six-digit format as ours, so 1726 and 1726.0 compare equal.
        for (int i = 5; i < 10; ++i)
            if (!f[i].isEmpty())
                value = i == 9 ? f[i] : QString::number(f[i].toDouble(), 'g', 6);
        out << QString("%1|%2|%3|%4|%5")
                   .arg(f[0], f[1])
                   .arg(f[2].toUInt(nullptr, 0))
                   .arg(pid.isEmpty() ? pid : QString::number(pid.toUInt(nullptr, 0)), value);
    }
    out.sort();
    return out;
}

} // namespace

void TestTshark::obd2()
{
    const IsoTpSide functional{0x7DF}, tester{0x7E0}, ecu{0x7E8};
    Traffic t;
    // The empty receiver is never used, as a request this short fits a single frame and gets no
    // flow control.
    t.isoTp(functional, {}, bytes({0x01, 0x0C}));
    t.isoTp(ecu, tester, bytes({0x41, 0x0C, 0x1A, 0xF8}));
    t.isoTp(functional, {}, bytes({0x01, 0x0D}));
    t.isoTp(ecu, tester, bytes({0x41, 0x0D, 0x32}));
    t.isoTp(functional, {}, bytes({0x01, 0x05}));
    t.isoTp(ecu, tester, bytes({0x41, 0x05, 0x7B}));
    t.isoTp(tester, ecu, bytes({0x01, 0x0C}));
    // The largest raw value, 65535 / 4 = 16383.75, which both sides must round to the same six
    // digits.
    t.isoTp(ecu, tester, bytes({0x41, 0x0C, 0xFF, 0xFF}));
    t.isoTp(functional, {}, bytes({0x09, 0x02}));
    t.isoTp(ecu, tester, text({0x49, 0x02, 0x01}, "1G1JC5444R7252367"));
    const QStringList ours = ourObd(t.rows);
    // Ten messages are sent, and ourObd leaves out the physical request on 0x7E0.
    QCOMPARE(ours.size(), 9);
    const QStringList lines =
        tshark(t.rows, "iso15765.subdissector,0,(none),OBD-II", {"-o", "iso15765.can.ids:2015-2031"},
               {"can.id", "obd-ii.mode", "obd-ii.mode01_pid", "obd-ii.mode09_pid", "obd-ii.mode01_engine_rpm",
                "obd-ii.mode01_vehicle_speed", "obd-ii.mode01_engine_coolant_temp", "obd-ii.mode01_engine_load",
                "obd-ii.VIN"});
    QCOMPARE(theirObd(lines), ours);
}

void TestTshark::j1939()
{
    Traffic t;
    t.j1939(6, PGN_ADDRESS_CLAIMED, 0x80, 0xFF, counting(8));
    t.j1939(6, PGN_REQUEST, 0xF9, 0x00, {0xEC, 0xFE, 0x00});
    t.bam(PGN_DM1, 0x00, {0x44, 0xFF, 0x64, 0x00, 0x01, 0x05, 0xFF, 0xFF, 0xFF, 0xFF});
    // 30 bytes take five data packets, eight frames in all with the request, the clearance and the
    // acknowledgement.
    t.cmdt(0xFEDA, 0x10, 0x20, counting(30));
    t.j1939(3, 0xF004, 0x00, 0xFF, counting(8));
    t.j1939(6, 0x1EF00, 0x2A, 0x17, counting(8));  // data page 1, destination-specific
    t.j1939(6, PGN_DM1, 0x03, 0xFF, {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF});
    TransactionLog log;
    log.onBusFrames(t.rows);
    log.expire(t.now() + 10'000'000);
    // Counts transactions, not frames: the seven transfers above take 16 frames.
    QCOMPARE(log.size(), size_t(5));

    const QStringList lines = tshark(t.rows, "can.subdissector,0,(none),J1939", {},
                                     {"j1939.priority", "j1939.pgn", "j1939.src_addr", "j1939.dst_addr"});
    // One line per row is what lets the loops below use a row index directly as an index into the
    // lines.
    QCOMPARE(lines.size(), int(t.rows.size()));
    // Every frame's fields as tshark reads them from the identifier.
    for (size_t i = 0; i < t.rows.size(); ++i) {
        const J1939Id id = parseJ1939Id(t.rows[i].id);
        // tshark leaves the destination out for groups that are always global.
        const QString line = lines[int(i)].endsWith('|') ? lines[int(i)] + "255" : lines[int(i)];
        QCOMPARE(line, QString("%1|%2|%3|%4|%5").arg(i + 1).arg(id.priority).arg(id.pgn).arg(id.source).arg(id.destination));
    }
    // A transaction's source and target are those of the frame that opened it.
    for (size_t i = 0; i < log.size(); ++i) {
        const Transaction& tr = log.at(i);
        // The log received the rows from the first one on, so its frame references are row indexes
        // too.
        const QStringList f = lines[int(tr.frames.front())].split('|');
        QCOMPARE(f[3].toUInt(), tr.source);
        // An absent destination means the global address here as well, as in the loop above.
        QCOMPARE(f[4].isEmpty() ? 255u : f[4].toUInt(), tr.target);
    }
}

QTEST_GUILESS_MAIN(TestTshark)
#include "test_tshark.moc"
