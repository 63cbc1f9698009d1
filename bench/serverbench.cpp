// zentaro_serverbench [--smoke] [--seconds N] [--results FILE]
// The scripting server with the simulated bus at its limit: frames delivered to 0, 1
// and 8 local clients against the frames on the bus, the receive tick's cost with
// and without them, and a client's round trip from its send to its own frame coming
// back in its stream. Clients are plain sockets on threads of this process.
#include "bench/benchsandbox.h"
#include "bench/eventtimer.h"
#include "bench/machineinfo.h"
#include "bench/memoryusage.h"
#include "bench/samples.h"
#include "bench/windowharness.h"
#include "capture/captureconsumer.h"
#include "drivers/sim/simcontrol.h"
#include "server/canserver.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int BUS_RATE = 21300;
// The client looks for this identifier as the literal text "< frame 321 ", so both must change
// together.
constexpr uint32_t PING_ID = 0x321;

using Clock = std::chrono::steady_clock;

// The reference that the clients are measured against: what the capture carried, not what the
// simulator was asked to produce.
struct BusCounter final : CaptureConsumer {
    uint64_t frames = 0;
    void onBusFrames(std::span<const FrameRow> rows) override { frames += rows.size(); }
};

// One socket reader on its own thread. It goes through the handshake, then counts frame messages
// until told to stop; the pinging client also times its own frames. The atomics are the only
// members meant to be read from outside while the thread runs.
class BenchClient {
public:
    // The thread starts in the constructor's body, when the members with initializers are already
    // set, so run() does not meet them half made.
    BenchClient(uint16_t port, bool pinger) : m_pinger(pinger) { m_thread = std::thread([this, port] { run(port); }); }
    ~BenchClient()
    {
        // Joins first and closes afterwards, so the thread cannot use a descriptor that is already
        // closed and perhaps given out again.
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void stop()
    {
        // The reader looks at the flag between polls of at most 10 ms, so the join is short while
        // it is polling. Calling this twice is fine, as a joined thread is no longer joinable;
        // runOnce() does so for the first client.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::atomic<bool> ready{false};
    std::atomic<uint64_t> frames{0};
    std::atomic<bool> pinging{false};
    std::atomic<bool> failed{false};
    Samples roundTripMs;  // read after the thread stopped

private:
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the process. A partial send counts as failure.
    bool sendText(const std::string& text) { return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }
    bool expect(const char* text)
    {
        char buf[64];
        size_t have = 0;
        const size_t want = std::strlen(text);
        while (have < want) {
            // Asks only for the bytes still wanted, since TCP may split a reply and anything after
            // it belongs to the next read. The buffer limits the expected text to 64 bytes.
            const ssize_t got = ::recv(m_fd, buf + have, want - have, 0);
            if (got <= 0)
                return false;
            have += size_t(got);
        }
        return std::memcmp(buf, text, want) == 0;
    }

    void run(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The steps depend on each other: each command goes out only after the reply before it has
        // matched, and the first mismatch ends the thread.
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !expect("< hi >")
            || !sendText("< open can0 >") || !expect("< ok >") || !sendText("< rawmode >") || !expect("< ok >")) {
            failed = true;
            return;
        }
        ready = true;
        std::vector<char> buffer(1 << 16);
        // Holds the start of a message whose end has not arrived yet, from one read to the next.
        std::string carry;
        uint8_t seq = 0;
        bool waitingPing = false;
        Clock::time_point pingSent;
        Clock::time_point nextPing = Clock::now();
        while (!m_stop) {
            // One ping is under way at a time. If an answer takes 250 ms, the next ping goes out
            // once it is in, not at the 100 ms slots in between.
            if (m_pinger && pinging && !waitingPing && Clock::now() >= nextPing) {
                char text[40];
                std::snprintf(text, sizeof text, "< send %X 1 %x >", PING_ID, ++seq);
                // Taken before the send, so the time of the system call is part of the round trip.
                pingSent = Clock::now();
                // If the send fails nothing is awaited, and the next slot tries again.
                waitingPing = sendText(text);
                nextPing = pingSent + std::chrono::milliseconds(100);
            }
            pollfd p{m_fd, POLLIN, 0};
            // The timeout bounds how long a quiet stream can delay the stop flag or a due ping.
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
            // 0 means the server closed the connection and a negative value an error; both end the
            // thread.
            if (got <= 0)
                break;
            carry.append(buffer.data(), size_t(got));
            size_t at = 0;
            uint64_t counted = 0;
            for (;;) {
                // A message ends at its '>'. From "< frame A >< fra" one message is taken and "<
                // fra" stays for the next read.
                const size_t end = carry.find('>', at);
                if (end == std::string::npos)
                    break;
                const std::string_view message(carry.data() + at, end + 1 - at);
                if (message.find("< frame ") != std::string_view::npos) {
                    ++counted;
                    if (waitingPing && message.find("< frame 321 ") != std::string_view::npos) {
                        char expected[8];
                        // The number is matched as two upper-case digits before the closing
                        // bracket: ping 10 is sent as "a" and looked for as " 0A >". It tells this
                        // ping's frame from an earlier one, up to the wrap after 255.
                        std::snprintf(expected, sizeof expected, " %02X >", seq);
                        if (message.find(expected) != std::string_view::npos) {
                            roundTripMs.add(std::chrono::duration<double, std::milli>(Clock::now() - pingSent).count());
                            waitingPing = false;
                        }
                    }
                }
                at = end + 1;
            }
            // Finished messages are cut off once per read, which spares moving the rest of the
            // text for each message.
            carry.erase(0, at);
            frames += counted;
        }
    }

    bool m_pinger;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct RunFigures {
    int clients = 0;
    uint64_t busFrames = 0;
    std::vector<uint64_t> delivered;
    Samples tickMs;
    // CPU time over wall time, so 1.0 is one core fully busy and several threads can push it
    // higher.
    double cpuShare = 0;
    Samples roundTripMs;
    bool ok = true;
};

// One case from start to end: new simulator state and window, clients connected, a measured
// stretch of traffic, then a wait until the clients have caught up with the capture.
RunFigures runOnce(const QString& driver, int clients, int seconds)
{
    RunFigures figures;
    figures.clients = clients;
    zsim_reset();
    zsim_set_traffic(0);
    WindowHarness window(driver);
    // Port 0 lets the system pick a free one, which is read back below for the clients.
    if (!window.open() || !window.dlg().server().start(QHostAddress::LocalHost, 0)) {
        figures.ok = false;
        return figures;
    }
    const uint16_t port = window.dlg().server().port();
    // Declared after the window, so on return the clients are stopped and destroyed before the
    // server they read from.
    std::vector<std::unique_ptr<BenchClient>> benchClients;
    for (int i = 0; i < clients; ++i)
        benchClients.push_back(std::make_unique<BenchClient>(port, i == 0));
    // Every client streaming before the bus starts, so each should see every frame.
    const auto allStreaming = [&] {
        // Asks the server rather than the clients, as its view decides who gets frames. With no
        // clients both tests pass at once.
        const auto stats = window.dlg().server().clients();
        if (stats.size() != size_t(clients))
            return false;
        for (const auto& s : stats)
            if (!s.streaming)
                return false;
        return true;
    };
    Stopwatch wait;
    while (!allStreaming() && wait.ms() < 10000)
        runEventLoop(20);

    BusCounter counter;
    // Subscribed while the bus is still quiet, so counting starts with the first frame.
    window.dlg().capture().subscribe(&counter);
    EventTimer ticks(&window.dlg(), QEvent::Timer);
    const double cpuBefore = cpuMillis();
    Stopwatch watch;
    zsim_set_traffic_rate(BUS_RATE);
    zsim_set_traffic(1);
    if (clients > 0)
        benchClients[0]->pinging = true;
    runEventLoop(seconds * 1000);
    zsim_set_traffic(0);
    if (clients > 0)
        benchClients[0]->pinging = false;
    runEventLoop(500);  // the last tick and the last pong
    // Taken before the drain wait, so catching up does not dilute it. The time includes the 500 ms
    // above: 4,100 ms of CPU over 20,500 ms is 0.2.
    figures.cpuShare = (cpuMillis() - cpuBefore) / watch.ms();
    // Clients drain what is still on its way.
    Stopwatch drain;
    const auto drained = [&] {
        // Frames still in socket buffers are late, not lost, so a client gets up to five seconds
        // to reach the capture's count. One still short after that shows as incomplete.
        for (const auto& c : benchClients)
            if (c->frames < counter.frames)
                return false;
        return true;
    };
    while (!drained() && drain.ms() < 5000)
        runEventLoop(20);
    figures.busFrames = counter.frames;
    window.dlg().capture().unsubscribe(&counter);
    figures.tickMs = ticks.millis();
    for (auto& c : benchClients)
        figures.delivered.push_back(c->frames);
    if (clients > 0) {
        // The samples have no lock; joining the thread first makes its last writes visible here.
        benchClients[0]->stop();
        figures.roundTripMs = benchClients[0]->roundTripMs;
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    const BenchSandbox sandbox;
    bool smoke = false;
    int seconds = 20;
    QString resultsPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc)
            resultsPath = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: %s [--smoke] [--seconds N] [--results FILE]\n", argv[0]);
            return 2;
        }
    }
    // Applied after the loop, so --smoke wins over --seconds in either order.
    if (smoke)
        seconds = 1;
    QApplication app(argc, argv);
    const QStringList machine = machineDescription();
    const QString driver = QStringLiteral(ZENTARO_SIM_PATH);

    QString table;
    QString roundTrip;
    bool allDelivered = true;
    for (const int clients : {0, 1, 8}) {
        RunFigures run = runOnce(driver, clients, seconds);
        if (!run.ok) {
            std::fprintf(stderr, "server bench: window or server did not start\n");
            return 1;
        }
        // Starts at the bus count, so the case without clients counts as complete. With 426,000
        // bus frames and a slowest client at 425,574, the row shows 99.90 %.
        uint64_t least = run.busFrames;
        for (const uint64_t d : run.delivered)
            least = std::min(least, d);
        const bool complete = least == run.busFrames;
        allDelivered = allDelivered && complete;
        table += QString("| %1 | %2 | %3 | %4 | %5 | %6 | %7 | %8 % |\n")
                     .arg(clients)
                     .arg(run.busFrames)
                     .arg(double(run.busFrames) / seconds, 0, 'f', 0)
                     .arg(clients == 0 ? QString("-") : QString::number(100.0 * double(least) / double(std::max<uint64_t>(run.busFrames, 1)), 'f', 2) + " %")
                     .arg(run.tickMs.median(), 0, 'f', 3)
                     .arg(run.tickMs.quantile(0.99), 0, 'f', 3)
                     .arg(run.tickMs.max(), 0, 'f', 3)
                     .arg(run.cpuShare * 100, 0, 'f', 1);
        if (clients == 1)
            roundTrip = QString("Round trip from a client's send to its own frame in its stream, %1 sends at one per "
                                "100 ms with the bus at %2 frames/s: median %3 ms, p99 %4 ms, max %5 ms. The send is "
                                "taken at the next turn of the window's event loop; its frame reaches every client "
                                "with the acknowledgement, not at the next receive tick.\n")
                            .arg(run.roundTripMs.size())
                            .arg(BUS_RATE)
                            .arg(run.roundTripMs.median(), 0, 'f', 2)
                            .arg(run.roundTripMs.quantile(0.99), 0, 'f', 2)
                            .arg(run.roundTripMs.max(), 0, 'f', 2);
    }
    // Both %1 and %2 take the seconds, hence the repeated argument. Chained arg() calls also
    // search text already inserted, so the table and the machine description must not contain a
    // percent sign followed by a digit.
    const QString markdown =
        QString("## Scripting server\n\n"
                "Measured with `bench/run.sh` (`zentaro_serverbench --seconds %1`) (%2 s per case; the bus of the simulated "
                "adapter at %3 frames/s, mixed identifiers, 0 to 8 bytes). Clients are socket readers on threads of "
                "the same process, all streaming before the bus starts; \"delivered\" is the least any client received "
                "against the frames the capture carried. A tick is one receive timer event of the window, decoding, "
                "listing and serving included. CPU is the whole process's, client threads included, in % of one core.\n\n"
                "%4\n\n"
                "| clients | bus frames | frames/s | delivered | tick median ms | tick p99 ms | tick max ms | CPU |\n"
                "|---|---|---|---|---|---|---|---|\n%5\n%6")
            .arg(seconds)
            .arg(seconds)
            .arg(BUS_RATE)
            .arg(machine.join(QStringLiteral("; ")))
            .arg(table)
            .arg(roundTrip);
    std::fputs(markdown.toUtf8().constData(), stdout);
    if (!resultsPath.isEmpty()) {
        QFile file(resultsPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return 1;
        file.write(markdown.toUtf8());
    }
    // Missed frames fail only the smoke run; a full run says so on stderr and still returns 0,
    // with the shortfall in its table.
    if (!allDelivered) {
        std::fprintf(stderr, "server bench: a client missed frames\n");
        return smoke ? 1 : 0;
    }
    return 0;
}
