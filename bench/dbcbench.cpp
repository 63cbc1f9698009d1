// zentaro_dbcbench [--smoke] [--results FILE]
// Times DBC decoding per receive tick, loading a large DBC file and redrawing a
// plot of a million points. With --results the figures go to FILE as markdown.
#include "app/signals/plotwidget.h"
#include "bench/dbcgen.h"
#include "bench/machineinfo.h"
#include "dbc/dbcdecoder.h"
#include "dbc/dbcreader.h"
#include "plots/plotfeed.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// The machine is shared: the thread's own CPU time shows the cost, whatever else runs.
double threadCpuMs()
{
    // This clock counts the calling thread alone: work that the measured code hands to another
    // thread would not show in the figures.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Sorts its own copy, so the caller's order stays. An even count gives the upper of the two middle
// values: 1, 2, 3, 4 gives 3. The list must not be empty, and the same holds for maximum().
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximum(const std::vector<double>& values)
{
    return *std::max_element(values.begin(), values.end());
}

QString ms(double value)
{
    return QString::number(value, 'f', 3) + " ms";
}

// One tick at the bus's limit: frames of the database's messages in a random order,
// one in ten of an identifier no file defines.
std::vector<FrameRow> tickFrames(size_t count, size_t messages, uint32_t seed)
{
    std::vector<FrameRow> rows(count);
    for (size_t i = 0; i < count; ++i) {
        // The same seed gives the same tick again. The generator relies on 32-bit unsigned
        // arithmetic wrapping around.
        seed = seed * 1103515245u + 12345u;
        FrameRow& row = rows[i];
        std::memset(&row, 0, sizeof row);
        bool extended = false;
        // Different bits of one number decide whether the identifier is unknown and which message
        // is taken. The flags are set after this line because they need the value of extended,
        // which stays false for the unknown identifier.
        row.id = (seed >> 8) % 10 == 0 ? 0x7F0 : generatedId((seed >> 12) % messages, extended);
        row.flags = extended ? FRAME_EXTENDED : 0;
        row.dlc = 8;
        // Shifts of 0 to 21 bits take eight overlapping windows of the seed, so the payload costs
        // no further random numbers.
        for (int b = 0; b < 8; ++b)
            row.data[b] = static_cast<uint8_t>(seed >> (b * 3));
        // At 47 us apart, the 2,130 frames of a full tick span about 100 ms.
        row.hostMicros = 1'700'000'000'000'000ull + i * 47;
    }
    return rows;
}

// Filled by the three benchmarks in turn. main() finds a missed goal by searching the finished
// text for FAIL, so no row or note may use that word for anything else.
struct Figures {
    QStringList rows;  // markdown table rows of the targets
    QStringList notes;
};

void decodeBench(bool smoke, Figures& out)
{
    const size_t messages = 300;
    const DbcReadResult read = readDbc(generateDbc(messages));
    if (!read.database) {
        std::fprintf(stderr, "generated DBC did not load: %s\n", read.error.message.c_str());
        std::exit(1);
    }
    // The plot channels below point straight at messages and signals inside this database, so it
    // has to outlive the feed; db is declared first and therefore released last.
    auto db = std::make_shared<const DbcDatabase>(*read.database);
    DbcDecoder decoder;
    decoder.setDatabases({db});
    const size_t perTick = smoke ? 50 : 2130;
    const int ticks = smoke ? 3 : 400;

    // Every signal of every frame: what a view decoding everything would pay.
    std::vector<double> full;
    std::vector<DecodedSignal> values;
    // Room made once and reused for each frame, which keeps allocations out of the measured time
    // while a message has no more than 64 signals.
    values.reserve(64);
    size_t decoded = 0;
    for (int t = 0; t < ticks; ++t) {
        // The frames are made before the clock is read, so only lookup and decoding are timed.
        const auto rows = tickFrames(perTick, messages, static_cast<uint32_t>(t));
        const double start = threadCpuMs();
        for (const FrameRow& row : rows) {
            values.clear();
            if (const DbcMessage* msg = decoder.find(row.id, row.extended()))
                DbcDecoder::decode(*msg, row.data, row.dlc, values);
            // values was cleared first, so a frame with an unknown identifier adds nothing. The
            // total goes into the notes.
            decoded += values.size();
        }
        full.push_back(threadCpuMs() - start);
    }

    // The live plot consumer with eight signal channels and two raw bytes.
    PlotFeed feed;
    FrameStore none;
    for (size_t i = 0; i < 8; ++i) {
        PlotChannel c;
        // Steps of 37 spread the eight channels over messages 0, 37, 74 and so on up to 259, and i
        // % 8 takes a different signal from each.
        const DbcMessage& msg = db->messages[i * 37 % messages];
        c.database = db;
        c.message = &msg;
        c.signal = &msg.signalList[i % 8];
        c.id = msg.id;
        c.extended = msg.extended;
        feed.addChannel(std::move(c), none);
    }
    for (int b = 0; b < 2; ++b) {
        PlotChannel c;
        // A raw byte channel has an identifier and a byte index but no message or signal; both of
        // them watch the same message, at bytes 0 and 1.
        c.id = db->messages[5].id;
        c.extended = db->messages[5].extended;
        c.byteIndex = b;
        feed.addChannel(std::move(c), none);
    }
    std::vector<double> plotted;
    for (int t = 0; t < ticks; ++t) {
        // Seeds from 1000 up, so these ticks differ from the ones decoded above, which start at 0.
        const auto rows = tickFrames(perTick, messages, static_cast<uint32_t>(t + 1000));
        const double start = threadCpuMs();
        feed.onBusFrames(rows);
        plotted.push_back(threadCpuMs() - start);
    }

    // The median alone decides between PASS and FAIL; the slowest tick is shown beside it but not
    // judged.
    const double fullMedian = median(full);
    out.rows << QString("| Decode every signal of a tick of %1 frames, 300-message DBC | <= 0.5 ms | %2 (max %3) | **%4** |")
                    .arg(perTick)
                    .arg(ms(fullMedian), ms(maximum(full)), fullMedian <= 0.5 ? "PASS" : "FAIL");
    const double plotMedian = median(plotted);
    out.rows << QString("| Live plot consumer, 10 channels, tick of %1 frames | <= 0.5 ms | %2 (max %3) | **%4** |")
                    .arg(perTick)
                    .arg(ms(plotMedian), ms(maximum(plotted)), plotMedian <= 0.5 ? "PASS" : "FAIL");
    out.notes << QString("Decoding: %1 ticks, %2 signal values decoded in all; frames of the 300 messages in a "
                         "random order, one in ten of an unknown identifier; identifiers found through a hash map.")
                     .arg(ticks)
                     .arg(decoded);
}

void loadBench(bool smoke, Figures& out)
{
    // 10u << 20 asks for 10,485,760 bytes, and the report divides by the same 1 << 20 to show
    // megabytes. The text is made once, outside the measured time.
    const std::string text = generateDbcOfSize(smoke ? 20'000 : 10u << 20);
    std::vector<double> times;
    size_t messages = 0;
    for (int run = 0; run < (smoke ? 1 : 5); ++run) {
        const double start = threadCpuMs();
        const DbcReadResult read = readDbc(text);
        times.push_back(threadCpuMs() - start);
        if (!read.database) {
            std::fprintf(stderr, "generated DBC did not load: %s at %d\n", read.error.message.c_str(), read.error.line);
            std::exit(1);
        }
        messages = read.database->messages.size();
    }
    const double t = median(times);
    // The signals are not counted: the figure is messages * 8 and holds only while the generator
    // gives each message eight of them.
    out.rows << QString("| Load a %1 MB DBC file (%2 messages, %3 signals) | < 1 s | %4 | **%5** |")
                    .arg(static_cast<double>(text.size()) / (1 << 20), 0, 'f', 1)
                    .arg(messages)
                    .arg(messages * 8)
                    .arg(ms(t), t < 1000 ? "PASS" : "FAIL");
}

void plotBench(bool smoke, Figures& out)
{
    const size_t points = smoke ? 10'000 : 1'000'000;
    std::vector<PlotChannel> channels(1);
    channels[0].label = "Generated";
    // Points lie 0.001 apart on the time axis. The i % 17 term adds a sawtooth of 0 to 16 to the
    // sine, so neighbouring points differ and the curve is not smooth.
    for (size_t i = 0; i < points; ++i)
        channels[0].series.append(static_cast<double>(i) * 0.001, std::sin(static_cast<double>(i) * 0.0007) * 100 + (i % 17));
    PlotWidget plot;
    plot.resize(1200, 600);
    // The widget receives a pointer to the vector, so channels is declared before plot and
    // outlives it.
    plot.setChannels(&channels);
    plot.fitAll();
    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    plot.render(&image);  // the first paint loads fonts: not part of a redraw
    std::vector<double> whole;
    std::vector<double> wholeWall;
    std::vector<double> zoomed;
    // A million points span 1,000 on the time axis, so a tenth is 100 and the zoomed view runs
    // from 400 to 500.
    const double tenth = static_cast<double>(points) * 0.001 / 10;
    for (int run = 0; run < (smoke ? 1 : 15); ++run) {
        // The pass before left the plot zoomed in, so the full view has to be restored before the
        // clock starts.
        plot.fitAll();
        QElapsedTimer timer;
        timer.start();
        double start = threadCpuMs();
        plot.render(&image);
        whole.push_back(threadCpuMs() - start);
        wholeWall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // A tenth of the capture in view: the search finds the range, the rest is skipped.
        plot.setTimeRange(4 * tenth, 5 * tenth);
        start = threadCpuMs();
        plot.render(&image);
        zoomed.push_back(threadCpuMs() - start);
    }
    const double t = median(whole);
    out.rows << QString("| Redraw a plot of %1 points, all in view, 1200x600 | < 100 ms | %2 (max %3; wall clock %4) | **%5** |")
                    .arg(points)
                    .arg(ms(t), ms(maximum(whole)), ms(median(wholeWall)), t < 100 ? "PASS" : "FAIL");
    out.rows << QString("| The same, a tenth of the points in view | < 100 ms | %1 | **%2** |")
                    .arg(ms(median(zoomed)), median(zoomed) < 100 ? "PASS" : "FAIL");
    // The image holds the last render, which is the zoomed view, and goes to the working
    // directory.
    if (!smoke)
        image.save(QStringLiteral("dbcbench-plot.png"));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is constructed, which picks its platform plugin then. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool smoke = false;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--smoke] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    QApplication app(argc, argv);
    const QStringList machine = machineDescription();
    Figures figures;
    decodeBench(smoke, figures);
    loadBench(smoke, figures);
    plotBench(smoke, figures);

    QString md = "# DBC decoding and plots\n\n";
    md += QString("Measured %1 by `bench/run.sh` (`zentaro_dbcbench`, Release build).\n\n")
              .arg(QDateTime::currentDateTimeUtc().toString("yyyy-MM-dd HH:mm 'UTC'"));
    md += machine.join('\n') + "\n\n";
    md += "Times are the benchmark thread's own CPU time (the machine is shared with other work), "
          "median of the runs; max is the slowest run.\n\n";
    md += "| measurement | goal | measured (median) | |\n|---|---|---|---|\n" + figures.rows.join('\n') + "\n\n";
    for (const QString& note : figures.notes)
        md += note + "\n\n";
    std::fputs(md.toUtf8().constData(), stdout);
    // The same text has already gone to stdout, so the figures are not lost if the file cannot be
    // written. A smoke run writes the file too.
    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) || file.write(md.toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(resultsPath));
            return 1;
        }
    }
    // A missed goal fails a full run only: the short lists of a smoke run say little about speed,
    // so there the figures do not affect the exit code.
    return md.contains("FAIL") && !smoke ? 1 : 0;
}
