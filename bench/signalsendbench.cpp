/*
 * Sends the message rows from the transmit table while the bus streams, then compares three
 * accounts of the same frames: the scheduler's counts, the frames listed as outgoing, and the
 * lines written to the link. A capture consumer checks each listed frame as it arrives, while an
 * observer on the sender's thread collects timings. The database is loaded before the rows that
 * name its messages, and the consumer and observer are in place before the start. After the stop
 * the event loop runs on for late answers, and only then are the accounts compared.
 */
#include "bench/signalsendbench.h"

#include "app/sending/transmittablewindow.h"
#include "app/signals/signaldatabases.h"
#include "bench/signalmessages.h"
#include "bench/windowharness.h"
#include "capture/captureconsumer.h"
#include "protocol/transmitline.h"
#include "sending/sender.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

// With 50 rows this asks the sender for 5,000 frames a second.
constexpr int PERIOD_MS = 10;
// Limits only the examples quoted in the report; mismatches counts them all.
constexpr qsizetype SHOWN_MISMATCHES = 10;

// Checks the frames listed "Out" as they come: each row's counter steps by one from 0
// and wraps after 15, the toggle alternates, the gear is "Drive" and the CRC is right.
class SentFrameCheck final : public CaptureConsumer {
public:
    void onBusFrames(std::span<const FrameRow> rows) override
    {
        for (const FrameRow& row : rows) {
            // The bus stream arrives through the same capture; only frames sent from here are
            // checked.
            if (!row.outgoing)
                continue;
            const int index = indexOf(row);
            if (index < 0)
                continue;
            Row& state = m_rows[size_t(index)];
            // Byte 1 holds the counter in its low four bits, the toggle in bit 4 and the gear in
            // the top three. For example, 0x75 is counter 5, toggle 1, gear 3, which is right for
            // a row's sixth frame.
            const uint8_t alive = row.data[1] & 0x0F;
            const uint8_t flip = (row.data[1] >> 4) & 1;
            const uint8_t gear = row.data[1] >> 5;
            // Worked out from the data bytes as received, so a wrong counter or gear does not also
            // show up as a wrong CRC.
            const uint8_t crc = expectedCrc(size_t(index), row.data);
            QStringList wrong;
            if (alive != state.frames % 16)
                wrong << QString("counter %1, expected %2").arg(alive).arg(state.frames % 16);
            if (flip != state.frames % 2)
                wrong << QString("toggle %1, expected %2").arg(flip).arg(state.frames % 2);
            if (gear != 3)
                wrong << QString("gear %1, expected 3").arg(gear);
            if (row.data[0] != crc)
                wrong << QString("CRC %1, expected %2").arg(row.data[0], 2, 16, QChar('0')).arg(crc, 2, 16, QChar('0'));
            if (!wrong.isEmpty()) {
                // Counts a frame once however many of its fields are wrong. If counter 7 comes
                // where 5 was due, the expected count moves to 7 and then 8, so a following frame
                // with 8 passes.
                ++mismatches;
                // Once out of step a counter stays so: follow the frame to count each gap once.
                state.frames = alive;
                if (shown.size() < SHOWN_MISMATCHES)
                    shown << QString("row %1 frame %2: %3").arg(index + 1).arg(state.checked + 1).arg(wrong.join(", "));
            }
            ++state.frames;
            // Unlike frames, this is never set back to the counter seen, so it gives the frame's
            // true position in the messages.
            ++state.checked;
            ++listed[size_t(index)];
            CanFrame frame;
            frame.id = row.id;
            frame.flags = row.flags;
            frame.dlc = row.dlc;
            // Copies all eight bytes whatever the length says; the rows under test have a length
            // of 8.
            std::copy(row.data, row.data + 8, frame.data);
            frames.push_back(frame);
        }
    }
    void onListedFrames(std::span<const FrameRow>) override {}
    void onCleared() override {}

    uint64_t mismatches = 0;
    QStringList shown;
    uint64_t listed[MESSAGE_ROWS] = {};
    std::vector<CanFrame> frames;  // listed, kept to compare with the lines written once the run is over

    // Each listed frame's transmit line, counted.
    [[nodiscard]] std::map<QByteArray, uint64_t> lines() const
    {
        // Counted rather than put in a set, because the counter, toggle and waveforms can bring a
        // row back to an identical line.
        std::map<QByteArray, uint64_t> counted;
        for (const CanFrame& frame : frames)
            ++counted[QByteArray::fromStdString(transmitLine(frame)).chopped(1)];
        return counted;
    }

private:
    struct Row {
        uint64_t frames = 0;   // what the counter and toggle should stand at
        uint64_t checked = 0;
    };
    // Gives the row that owns a frame, or -1. An identifier below the base turns into a huge index
    // and fails the range test. The rowId comparison rejects gaps such as standard 0x309, as row 9
    // is extended.
    static int indexOf(const FrameRow& row)
    {
        const size_t index = row.extended() ? row.id - 0x18FF3000 : row.id - 0x300;
        return index < MESSAGE_ROWS && rowId(index) == row.id && rowExtended(index) == row.extended() ? int(index) : -1;
    }
    Row m_rows[MESSAGE_ROWS];
};

// A thread's processor time, its time waiting for a processor while runnable, and how
// many times it ran, as the kernel counts them.
struct SchedStat {
    uint64_t ranNs = 0;
    uint64_t queuedNs = 0;
    uint64_t runs = 0;
};

// Gives zeros when the path is empty or the file cannot be read, which is also the case if the
// observer never ran.
SchedStat readSchedStat(const QString& path)
{
    SchedStat stat;
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // simplified() removes the line end, so that the last field converts as a number.
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        if (fields.size() >= 3)
            stat = {fields[0].toULongLong(), fields[1].toULongLong(), fields[2].toULongLong()};
    }
    return stat;
}

// Zero for an empty list, so a run without frames does not divide by zero.
double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    return values.empty() ? 0 : sum / double(values.size());
}

}  // namespace

void signalRowsRun(const LinkMaker& makeLink, int seconds, BenchReport& report)
{
    const std::unique_ptr<SendLink> link = makeLink();
    report.heading(QString("Transmit table on the %1: %2 message rows by signal at %3 ms, bus at %4 frames/s, %5 s")
                       .arg(link->name())
                       .arg(MESSAGE_ROWS)
                       .arg(PERIOD_MS)
                       .arg(grouped(BUS_RATE))
                       .arg(seconds));
    if (!report.check(link->dlg() && link->open(), "signal send bench: channel did not open: " + link->messages().join('|')))
        return;
    CZentaroDlg& dlg = *link->dlg();
    // Removes the DBC file and its directory when the function returns, on the early returns too.
    QTemporaryDir dir;
    const QString dbcPath = dir.filePath("bench.dbc");
    {
        // The inner scope closes the file, and so flushes it, before the database loader reads it.
        QFile file(dbcPath);
        const QByteArray text = QByteArray::fromStdString(benchDbc());
        if (!report.check(file.open(QIODevice::WriteOnly) && file.write(text) == text.size(), "cannot write the DBC file"))
            return;
    }
    SignalDatabases* databases = SignalDatabases::of(&dlg);
    if (!report.check(databases != nullptr, "the window has no signal databases"))
        return;
    const QStringList errors = databases->addFile(dbcPath).errors;
    if (!report.check(errors.isEmpty(), "the DBC file did not load: " + errors.join(" | ")))
        return;

    SentFrameCheck check;
    // Subscribed before any row starts, since the check expects each row's first frame to carry
    // counter 0.
    dlg.capture().subscribe(&check);
    dlg.findChild<QPushButton*>("openTransmitTable")->click();
    TransmitTableWindow* table = dlg.transmitTable();
    // Marks where the link's messages stand, so the report quotes only those that come after this.
    const qsizetype messagesBefore = link->messages().size();
    std::vector<TransmitRow> rows;
    for (size_t i = 0; i < MESSAGE_ROWS; ++i) {
        TransmitRow row;
        row.frame.id = rowId(i);
        row.frame.flags = rowExtended(i) ? FRAME_EXTENDED : 0;
        row.frame.dlc = 8;
        row.periodMs = PERIOD_MS;
        row.signalRow = rowSpec(i);
        rows.push_back(row);
    }
    table->model().setRows(rows);

    // On the sender's thread: what making each frame took, and how late it was handed
    // over once made (the rows made before it in the same tick included).
    std::mutex mutex;
    std::vector<double> makeUs;
    std::vector<double> lateUs;
    std::map<uint64_t, Samples> lateOfRow;
    // Each time the sender's thread asked the table for due frames and got some: how late
    // it woke for the earliest, and how many it took.
    std::vector<double> wakeLateUs;
    std::vector<double> framesPerWake;
    int64_t lastWake = -1;
    QString senderStat;
    SchedStat senderBefore;
    // Called for each frame made. due and wokeUs are in microseconds and makeNs in nanoseconds;
    // the lists are all kept in microseconds.
    table->scheduler().setObserver([&](uint64_t key, int64_t due, int64_t wokeUs, int64_t makeNs) {
        const int64_t now = Sender::nowUs();
        std::lock_guard lock(mutex);
        // gettid() names the calling thread, so the path can only be found from in here. The
        // kernel's counts therefore start at the first frame.
        if (senderStat.isEmpty()) {
            senderStat = QString("/proc/self/task/%1/schedstat").arg(gettid());
            senderBefore = readSchedStat(senderStat);
        }
        makeUs.push_back(double(makeNs) / 1000);
        lateUs.push_back(double(now - due));
        lateOfRow[key].add(double(now - due));
        // Frames taken in one wake-up share the same wokeUs; a new value opens a new entry in both
        // lists.
        if (wokeUs != lastWake) {
            wakeLateUs.push_back(0);
            framesPerWake.push_back(0);
            lastWake = wokeUs;
        }
        // The earliest due time gives the largest difference. Waking at 10,250 for frames due at
        // 10,000 and 10,200 gives 250 and 50, and 250 is kept.
        wakeLateUs.back() = std::max(wakeLateUs.back(), double(wokeUs - due));
        framesPerWake.back() += 1;
    });

    (void)link->takeWritten();
    // The stream starts before the table does, so the rows compete with the bus load from their
    // first frame.
    link->setBusRate(BUS_RATE);
    const int receivedBefore = dlg.receivedFrames();
    StallProbe probe;
    table->startAll();
    runEventLoop(seconds * 1000);
    table->stopAll();
    link->setBusRate(0);
    runEventLoop(1500);  // the last answers come in
    probe.timer.stop();
    const int received = dlg.receivedFrames() - receivedBefore;
    // The observer refers to local variables, so it has to be removed before they go, and before
    // the lists are read below without the mutex.
    table->scheduler().setObserver({});
    const SchedStat senderAfter = readSchedStat(senderStat);
    const double runs = double(senderAfter.runs - senderBefore.runs);
    const double queuedUs = double(senderAfter.queuedNs - senderBefore.queuedNs) / 1000;
    // check is a local object, so the capture must let go of it before the function returns.
    dlg.capture().unsubscribe(&check);

    // Every line written for a message row must be a frame listed "Out", and the other way round.
    const auto written = link->takeWritten();
    const auto listedLines = check.lines();
    uint64_t wireOfRows = 0;
    uint64_t wireUnlisted = 0;
    for (const auto& [line, count] : written) {
        // Only frame lines count: 't' is followed by three hexadecimal digits of a standard
        // identifier, 'T' by eight of an extended one.
        if (line.size() < 2 || (line[0] != 't' && line[0] != 'T'))
            continue;
        const uint32_t id = line.mid(1, line[0] == 't' ? 3 : 8).toUInt(nullptr, 16);
        const bool ours = line[0] == 't' ? id >= 0x300 && id < 0x300 + MESSAGE_ROWS : id >= 0x18FF3000 && id < 0x18FF3000 + MESSAGE_ROWS;
        if (!ours)
            continue;
        wireOfRows += count;
        // Only the surplus counts as unlisted: a line written three times and listed twice adds 1,
        // and one listed more often than written adds nothing.
        const auto found = listedLines.find(line);
        const uint64_t listedCount = found == listedLines.end() ? 0 : found->second;
        wireUnlisted += count > listedCount ? count - listedCount : 0;
    }

    uint64_t handed = 0;
    uint64_t late = 0;
    uint64_t missed = 0;
    uint64_t listed = 0;
    uint64_t lost = 0;
    double worstRowP99 = 0;
    for (size_t i = 0; i < MESSAGE_ROWS; ++i) {
        // The model's key for the row is also what the scheduler's statistics and the observer's
        // lateness are filed under.
        const uint64_t key = table->model().entry(int(i)).key;
        const PeriodicStats stats = table->scheduler().stats(key);
        handed += stats.sent;
        late += stats.late;
        missed += stats.missed;
        listed += check.listed[i];
        // Taken row by row and never below zero: 500 sent and 498 listed adds 2, while 501 listed
        // adds 0, so a surplus in one row cannot hide a loss in another.
        lost += stats.sent - std::min(stats.sent, check.listed[i]);
        worstRowP99 = std::max(worstRowP99, lateOfRow[key].quantile(0.99));
    }
    Samples make;
    for (const double v : makeUs)
        make.add(v);
    Samples lateness;
    for (const double v : lateUs)
        lateness.add(v);
    Samples wakeLate;
    for (const double v : wakeLateUs)
        wakeLate.add(v);

    report.table({"frames made", "encoding mean (µs)", "encoding p99 (µs)", "encoding max (µs)", "lateness p50 (ms)",
                  "lateness p99 (ms)", "max lateness (ms)", "late", "missed"});
    report.row({grouped(handed), fixed(mean(makeUs), 2), fixed(make.quantile(0.99), 2), fixed(make.max(), 1),
                fixed(lateness.median() / 1000, 3), fixed(lateness.quantile(0.99) / 1000, 3),
                fixed(lateness.max() / 1000, 3), grouped(late), grouped(missed)});
    report.table({"handed to link", "on the wire", "listed Out", "wire lines not listed", "checked frames wrong"});
    report.row({grouped(handed), grouped(wireOfRows), grouped(listed), grouped(wireUnlisted), grouped(check.mismatches)});
    const QStringList messages = link->messages().mid(messagesBefore);
    // The first arg call fills %1 to %7 and the second fills the remaining %8 to %14, so the
    // numbers follow the calls and not the reading order.
    report.text(QString("Each row: a 4-bit counter, a toggle, a constant named value, a ramp, a sine, square or "
                        "triangle, a random value, a triangle or sine, and a CRC-8 over bytes 1 to 7 (SAE J1850 on "
                        "even rows, AUTOSAR with a two-byte data ID on odd ones). Lateness is taken when the frame "
                        "is made, so the rows made before it in the same tick count; worst row's p99 %1 ms. Bus "
                        "frames received meanwhile: %2. Event loop: probe gaps p99 %3 ms, longest %4 ms (a %5 ms "
                        "timer). The sender's thread took the rows' frames in %8 wake-ups (%9 a second, %10 frames "
                        "each on average), the earliest of them late by p50 %11 ms, p99 %12 ms; it ran %13 times and waited "
                        "for a processor %14 µs on average each time it was ready to (the kernel's count). Messages: "
                        "%6.%7")
                    .arg(fixed(worstRowP99 / 1000, 3), grouped(uint64_t(received)),
                         fixed(probe.gapsMs.quantile(0.99), 1), fixed(probe.gapsMs.max(), 1),
                         QString::number(PROBE_MS), messages.isEmpty() ? "none" : messages.join(" | "),
                         check.shown.isEmpty() ? QString() : " Wrong frames: " + check.shown.join("; ") + ".")
                    .arg(grouped(wakeLateUs.size()), grouped(uint64_t(double(wakeLateUs.size()) / seconds)),
                         fixed(mean(framesPerWake), 1), fixed(wakeLate.median() / 1000, 3),
                         fixed(wakeLate.quantile(0.99) / 1000, 3), grouped(uint64_t(runs)),
                         fixed(runs > 0 ? queuedUs / runs : 0, 0)));
    // Lateness is held in microseconds, so the limit of 1 ms is compared as 1000.
    report.target(link->name() + ": message rows' lateness p99", fixed(lateness.quantile(0.99) / 1000, 3) + " ms",
                  "<= 1 ms", lateness.quantile(0.99) <= 1000);
    report.target(link->name() + ": message rows' frames handed to the link but not listed Out", grouped(lost), "0",
                  lost == 0);
    // With nothing sent, the comparisons of counts would all hold as zero against zero; this check
    // makes such a run fail.
    report.check(handed > 0, link->name() + ": no message row sent a frame");
    report.check(check.mismatches == 0, QString("%1: %2 frames listed Out with a wrong counter, toggle, value or CRC")
                                            .arg(link->name(), grouped(check.mismatches)));
    // Equal totals are not enough: line A written twice against A and B listed once each gives 2
    // and 2, yet one written line is unlisted.
    report.check(wireUnlisted == 0 && wireOfRows == listed,
                 QString("%1: the lines written (%2) are not the frames listed Out (%3)")
                     .arg(link->name(), grouped(wireOfRows), grouped(listed)));
}
