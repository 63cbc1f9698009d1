#include "formats/captureloader.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// Batches waiting for the window: about a million rows, so a slow window holds
// the reader back instead of the whole file piling up twice in memory.
constexpr size_t MAX_WAITING = 64;
constexpr qint64 HEAD_BYTES = 512;

} // namespace

class CaptureLoader::Sink final : public RowSink {
public:
    explicit Sink(CaptureLoader& loader) : m_loader(loader) {}

    bool takeRows(std::span<const FrameRow> rows, uint64_t bytesDone) override
    {
        std::unique_lock lock(m_loader.m_mutex);
        m_loader.m_taken.wait(lock, [this] {
            return m_loader.m_batches.size() < MAX_WAITING || m_loader.m_cancel.load();
        });
        if (m_loader.m_cancel.load())
            return false;
        m_loader.m_batches.push_back(Batch{std::vector<FrameRow>(rows.begin(), rows.end()), bytesDone});
        return true;
    }

private:
    CaptureLoader& m_loader;
};

CaptureLoader::~CaptureLoader()
{
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool CaptureLoader::start(const QString& path, QString* error)
{
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly)) {
        *error = m_file.errorString();
        return false;
    }
    m_size = static_cast<uint64_t>(m_file.size());
    if (m_size > 0) {
        // Mapped, the reader walks the file without copying it.
        m_bytes = reinterpret_cast<const char*>(m_file.map(0, m_file.size()));
        if (!m_bytes) {
            m_copy = m_file.readAll();
            m_bytes = m_copy.constData();
            m_size = static_cast<uint64_t>(m_copy.size());
        }
    }
    const std::string_view head(m_bytes ? m_bytes : "", std::min<uint64_t>(m_size, HEAD_BYTES));
    const auto format = detectCaptureFormat(head, QFileInfo(path).fileName().toStdString());
    if (!format) {
        *error = "This is not a capture file Zentaro can read (candump log, Vector ASC, BLF, PCAN trace or Zentaro text).";
        return false;
    }
    m_format = *format;
    m_fileMicros = static_cast<uint64_t>(QFileInfo(path).lastModified().toMSecsSinceEpoch()) * 1000;
    m_worker = std::thread([this] { run(); });
    return true;
}

void CaptureLoader::run()
{
    Sink sink(*this);
    const ReadResult result =
        readCapture(m_format, std::string_view(m_bytes ? m_bytes : "", m_size), sink, m_fileMicros);
    std::lock_guard lock(m_mutex);
    m_result = result;
    m_done = true;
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

bool CaptureLoader::finished()
{
    std::lock_guard lock(m_mutex);
    return m_done && m_batches.empty();
}

void CaptureLoader::cancel()
{
    {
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
