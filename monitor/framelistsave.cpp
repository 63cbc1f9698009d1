#include "monitor/framelistsave.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

// Qt's own text where it has one; closing the file forgets it and leaves
// "Unknown error", so the system's reason for the last failed call stands in.
QString failureReason(const QSaveFile& file, int savedErrno)
{
    if (file.error() != QFileDevice::NoError && !file.errorString().isEmpty() &&
        file.errorString() != QLatin1String("Unknown error"))
        return file.errorString();
    if (savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return file.errorString();
}

} // namespace

FrameListSave::FrameListSave(QString path, ExportFormat format, FrameSnapshot rows, std::function<void()> finished)
    : m_path(std::move(path)), m_format(format), m_rows(std::move(rows)), m_finished(std::move(finished))
{
    m_worker = std::thread([this] { run(); });
}

FrameListSave::~FrameListSave()
{
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void FrameListSave::run()
{
    write();
    if (m_finished)
        m_finished();
}

void FrameListSave::write()
{
    QSaveFile file(m_path);
    // An existing file in a folder the operator cannot write to is replaced in place.
    file.setDirectWriteFallback(true);
    errno = 0;
    // Unbuffered: the export writes large blocks itself, and a failed write keeps its reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_reason = failureReason(file, errno);
        m_outcome = Outcome::CreateFailed;
        return;
    }
    errno = 0;
    const bool written = exportFrames(m_rows, m_format, file, [this](size_t done) {
        m_done = done;
        return !m_cancel.load();
    });
    const int writeErrno = errno;
    if (m_cancel.load()) {
        file.cancelWriting();
        m_outcome = Outcome::Cancelled;
        return;
    }
    if (!written) {
        m_reason = failureReason(file, writeErrno);
        file.cancelWriting();
        m_outcome = Outcome::WriteFailed;
        return;
    }
    errno = 0;
    if (!file.commit()) {
        m_reason = failureReason(file, errno);
        m_outcome = Outcome::WriteFailed;
        return;
    }
    m_outcome = Outcome::Saved;
}
