/*
 * Runs a capture reader on a worker thread and passes its rows to another thread through a bounded
 * queue. start() settles the file, size and format before the worker exists; the worker then fills
 * the queue through Sink, and take() empties it. One mutex guards the queue, the result and the
 * end mark, with one condition for room in the queue and one for news from the worker.
 */
#include "formats/captureloader.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// Batches waiting for the window: about a million rows, so a slow window holds
// the reader back instead of the whole file piling up twice in memory.
constexpr size_t MAX_WAITING = 64;
constexpr size_t HEAD_BYTES = 512;

} // namespace

class CaptureLoader::Sink final : public RowSink {
public:
    explicit Sink(CaptureLoader& loader) : m_loader(loader) {}

    bool takeRows(std::span<const FrameRow> rows, uint64_t bytesDone) override
    {
        std::unique_lock lock(m_loader.m_mutex);
        // Cancelling must end this wait too, or a worker facing a full queue that nobody empties
        // would never stop.
        m_loader.m_taken.wait(lock, [this] {
            return m_loader.m_batches.size() < MAX_WAITING || m_loader.m_cancel.load();
        });
        if (m_loader.m_cancel.load())
            return false;
        m_loader.m_batches.push_back(Batch{std::vector<FrameRow>(rows.begin(), rows.end()), bytesDone});
        m_loader.m_ready.notify_all();
        return true;
    }

private:
    CaptureLoader& m_loader;
};

CaptureLoader::~CaptureLoader()
{
    // Cancel comes before join, since the worker may be waiting for room. After a failed start
    // there is no thread to join.
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool CaptureLoader::start(const QString& path, QString* error)
{
    std::string problem;
    m_file = openRegularFile(QFile::encodeName(path).toStdString(), problem);
    if (!m_file.isOpen()) {
        *error = QString("The file %1.").arg(QString::fromLocal8Bit(problem.c_str()));
        return false;
    }
    m_size = m_file.size();
    char head[HEAD_BYTES];
    const ssize_t got = pread(m_file.fd(), head, sizeof head, 0);
    // A failed read counts as an empty head, which leaves the choice to the file name.
    const auto format = detectCaptureFormat(std::string_view(head, got > 0 ? size_t(got) : 0),
                                            QFileInfo(path).fileName().toStdString());
    if (!format) {
        *error = "This is not a capture file Zentaro can read (candump log, Vector ASC, BLF, PCAN trace or Zentaro text).";
        return false;
    }
    m_format = *format;
    m_fileMicros = m_file.modifiedMicros();
    m_worker = std::thread([this] { run(); });
    return true;
}

void CaptureLoader::run()
{
    Sink sink(*this);
    FileWindow file(m_file.fd(), m_size);
    file.setReadHook(m_readHook);
    const ReadResult result = readCaptureFile(m_format, file, sink, m_fileMicros);
    std::lock_guard lock(m_mutex);
    m_result = result;
    m_done = true;
    m_ready.notify_all();
}

std::vector<CaptureLoader::Batch> CaptureLoader::take()
{
    std::vector<Batch> batches;
    {
        std::lock_guard lock(m_mutex);
        batches.reserve(m_batches.size());
        for (Batch& batch : m_batches)
            batches.push_back(std::move(batch));
        m_batches.clear();
    }
    m_taken.notify_all();
    return batches;
}

std::vector<CaptureLoader::Batch> CaptureLoader::waitAndTake(std::chrono::milliseconds limit)
{
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, limit, [this] { return m_done || !m_batches.empty(); });
    }
    // The lock above is released by now, as take() locks the same mutex. After a timeout the list
    // may be empty.
    return take();
}

bool CaptureLoader::finished()
{
    std::lock_guard lock(m_mutex);
    return m_done && m_batches.empty();
}

void CaptureLoader::cancel()
{
    {
        // Though the flag is atomic, it is set under the lock so that the worker cannot miss the
        // wake-up between testing it and going to sleep.
        std::lock_guard lock(m_mutex);
        m_cancel = true;
    }
    m_taken.notify_all();
}

ReadResult CaptureLoader::result()
{
    std::lock_guard lock(m_mutex);
    return m_result;
}
