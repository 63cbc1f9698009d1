// zentaro-cli convert IN OUT: a capture file into another format, filtered and cut
// to a time range on the way.
#include "cli/chainoptions.h"
#include "cli/commands.h"
#include "cli/outputpacer.h"
#include "cli/progressline.h"
#include "cli/stopsignals.h"
#include "cli/transactionsout.h"
#include "formats/candumpreader.h"
#include "files/regularfile.h"
#include "formats/captureloader.h"
#include "monitor/captureclock.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr const char* DETAILS =
    "Reads IN, a candump log, Vector ASC trace, BLF file, PCAN trace or Zentaro text\n"
    "export (told by its content), and writes its frames to OUT in the format its suffix\n"
    "names: .log candump log, .asc Vector ASC, .blf BLF, .pcapng pcapng, .trc PCAN trace\n"
    "(version 2.1), .txt Zentaro text.\n"
    "IN '-' reads candump log lines from standard input as they come; OUT '-' writes\n"
    "candump log lines to standard output. A damaged input is converted up to the\n"
    "damage, and where it stops is said. Trigger events are written as comments\n"
    "(ASC, BLF, pcapng, PCAN trace) and to standard error.\n"
    "Reading a pipe, the files are brought up to date at least once a second; SIGHUP\n"
    "starts the next file, SIGINT and SIGTERM end the run with every file whole.\n"
    "--transactions FILE also writes the ISO-TP messages, UDS and OBD-II exchanges and\n"
    "J1939 transfers among the frames written, one CSV line each.\n";

// Hands what a reader reads to the chain, stopping the reader once the chain is done.
class ChainSink final : public RowSink {
public:
    explicit ChainSink(CaptureChain& chain) : m_chain(chain) {}
    bool takeRows(std::span<const FrameRow> rows, uint64_t) override { return m_chain.take(rows); }

private:
    CaptureChain& m_chain;
};

struct Source {
    ReadResult result;
    bool readFailed = false;  // the input itself could not be read
    std::string error;
};

Source readFile(const std::string& path, CaptureChain& chain, ProgressLine& progress, OutputPacer& pacer)
{
    Source source;
    CaptureLoader loader;
    QString error;
    if (!loader.start(QString::fromStdString(path), &error)) {
        source.readFailed = true;
        source.error = path + ": " + error.toStdString();
        return source;
    }
    const uint64_t size = loader.fileSize();
    while (!loader.finished()) {
        if (stopsignals::stopRequested() || !pacer.service())
            loader.cancel();
        for (const CaptureLoader::Batch& batch : loader.waitAndTake(ProgressLine::PERIOD)) {
            if (stopsignals::stopRequested() || !chain.take(batch.rows)) {
                loader.cancel();
                break;
            }
            if (progress.due())
                progress.show("converting: " + std::to_string(size ? batch.bytesDone * 100 / size : 100) + " %, " +
                              groupedNumber(chain.framesKept()) + " frames");
        }
    }
    source.result = loader.result();
    return source;
}

// Lines from a pipe come as they come: each whole line read goes on at once, and the
// output is kept current meanwhile.
Source readStandardInput(CaptureChain& chain, OutputPacer& pacer)
{
    Source source;
    ChainSink sink(chain);
    const std::unique_ptr<LineFormat> lines = candumpLines();
    TextFeed feed(*lines, sink);
    std::vector<char> buffer(size_t{1} << 20);
    std::string pending;  // a line whose end has not come yet
    bool reading = true;
    while (reading) {
        if (stopsignals::stopRequested() || !pacer.service())
            break;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, static_cast<int>(ProgressLine::PERIOD.count()));
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        // A SIGHUP handled by another thread does not end the poll: look before the
        // lines that came after it are written, so they go to the next file.
        if (!pacer.service())
            break;
        const ssize_t got = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            source.readFailed = true;
            source.error = std::string("standard input: ") + std::strerror(errno);
            break;
        }
        if (got == 0) {
            // The input's last line may lack its end.
            if (!pending.empty())
                feed.feed(pending);
            break;
        }
        const std::string_view piece(buffer.data(), static_cast<size_t>(got));
        const size_t lastEnd = piece.rfind('\n');
        if (lastEnd == std::string_view::npos) {
            pending.append(piece);
            continue;
        }
        pending.append(piece.substr(0, lastEnd + 1));
        reading = feed.feed(pending) && feed.handOver();
        pending.assign(piece.substr(lastEnd + 1));
    }
    source.result = feed.finish();
    return source;
}

int runConvert(const ParsedArgs& args, CliIo& io)
{
    const char* name = "convert";
    if (args.words.size() != 2)
        return usageError(io, "convert needs IN and OUT", name);
    const std::string& in = args.words[0];
    const std::string& out = args.words[1];

    ChainSetup setup;
    if (const int code = readChainSetup(args, out, io, name, setup); code != EXIT_DONE)
        return code;
    if (in != "-") {
        // Refused at once with what it is: a FIFO or a folder would hang or fail late.
        std::string problem;
        if (!openRegularFile(in, problem).isOpen())
            return failure(io, in + " " + problem, EXIT_FILE);
        std::error_code error;
        if (out != "-" && std::filesystem::equivalent(in, out, error))
            return usageError(io, "IN and OUT are the same file", name);
    }

    TransactionsOut transactions;
    if (const auto path = args.value("transactions")) {
        std::string error;
        if (!transactions.open(*path, error))
            return failure(io, error, EXIT_FILE);
    }

    ProgressLine progress(io.err, io.errIsTerminal && in != "-");
    SplitLog log(setup.output);
    CaptureChain chain(std::move(setup.chain), log, io.err);
    uint64_t lastMicros = 0;
    if (transactions.isOpen())
        chain.setOnKept([&](const FrameRow& row, uint64_t micros) {
            transactions.add(row, micros);
            lastMicros = micros;
        });
    stopsignals::install();
    OutputPacer pacer(log);
    const Source source = in == "-" ? readStandardInput(chain, pacer) : readFile(in, chain, progress, pacer);
    progress.clear();
    if (source.readFailed)
        return failure(io, source.error, EXIT_FILE);
    log.close(chain.firstMicros().value_or(captureMicros()));
    if (log.failed())
        return failure(io, log.errorText(), EXIT_FILE);
    if (std::string error; !transactions.finish(lastMicros, error))
        return failure(io, error, EXIT_FILE);

    const ReadResult& result = source.result;
    if (result.skipped > 0)
        std::fprintf(io.err, "%s: %s: %s records other than classic CAN frames (comments, CAN FD, errors) were left out\n", CLI_NAME,
                     in.c_str(), groupedNumber(result.skipped).c_str());
    if (result.end == ReadResult::End::Damaged)
        return failure(io, (in == "-" ? std::string("standard input") : in) + ": " + stopText(result) +
                               "; the " + groupedNumber(chain.framesKept()) + " frames before it were converted",
                       EXIT_FILE);
    if (io.errIsTerminal) {
        const std::vector<std::string>& files = log.files();
        const std::string where = out == "-" ? "standard output"
                                  : files.size() == 1 ? files.front()
                                                      : std::to_string(files.size()) + " files, " + files.front() +
                                                            " to " + files.back();
        std::fprintf(io.err, "%s frames written to %s\n", groupedNumber(chain.framesKept()).c_str(), where.c_str());
    }
    return EXIT_DONE;
}

} // namespace

const Command& convertCommand()
{
    static const std::vector<OptionSpec> own = {
        {"transactions", 0, "FILE", "also write the transactions above CAN (ISO-TP, UDS, OBD-II, J1939) as CSV"},
    };
    static const std::vector<OptionSpec> options = withChainOptions(own, true);
    static const Command command{"convert", "convert a capture file into another format", "[OPTION]... IN OUT",
                                 DETAILS, options, runConvert};
    return command;
}
