/*
 * Gathers the rows of two sides on a worker thread, A before B, compares them and posts one
 * outcome back to the thread this object lives in. While the worker runs it alone uses the sides;
 * the two threads share the cancel flag and the frame counts, which are atomic. The running flag
 * is touched outside the worker, in start and in the posted closing step.
 */
#include "app/analysis/comparejob.h"

#include <chrono>
#include <utility>

namespace {

// Rows looked through between two looks at a cancel.
constexpr size_t ROW_STEP = 1 << 16;
constexpr std::chrono::milliseconds WAIT{50};

QString sideName(int index)
{
    return index == 0 ? QStringLiteral("A") : QStringLiteral("B");
}

}  // namespace

CompareJob::CompareJob(Done done, QObject* parent) : QObject(parent), m_done(std::move(done)) {}

CompareJob::~CompareJob()
{
    // The join must come before the members go, since the worker uses them through this.
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool CompareJob::going()
{
    if (m_stepHook)
        m_stepHook();
    return !m_cancel.load();
}

bool CompareJob::collect(Side& side, int index, std::vector<FrameRow>& rows, QString& note)
{
    if (!side.file) {
        for (size_t i = 0; i < side.rows.size(); ++i) {
            if (i % ROW_STEP == 0) {
                m_taken[index] = rows.size();
                if (!going())
                    return false;
            }
            const FrameRow& row = side.rows[i];
            if (row.hostMicros >= side.fromMicros && row.hostMicros < side.toMicros)
                rows.push_back(row);
        }
        m_taken[index] = rows.size();
        // Looks once more, so a cancel after the last step, or with no rows, still counts.
        return going();
    }
    CaptureLoader& file = *side.file;
    while (!file.finished()) {
        if (!going()) {
            file.cancel();
            return false;
        }
        for (const CaptureLoader::Batch& batch : file.waitAndTake(WAIT))
            rows.insert(rows.end(), batch.rows.begin(), batch.rows.end());
        m_taken[index] = rows.size();
    }
    const ReadResult result = file.result();
    if (result.fileChanged)
        note += QString("%1 changed while it was read; the frames read until then are compared. ").arg(sideName(index));
    else if (result.end == ReadResult::End::Damaged)
        note += QString("%1 is damaged at %2; the frames before it are compared. ")
                    .arg(sideName(index), QString::fromStdString(stopText(result)));
    // A changed or damaged file still counts as read: the note tells of it and the comparison goes
    // on with the rows gathered.
    return true;
}

bool CompareJob::start(Side a, Side b)
{
    if (m_running)
        return false;
    if (m_worker.joinable())
        m_worker.join();
    m_sides[0] = std::move(a);
    m_sides[1] = std::move(b);
    m_cancel = false;
    m_taken[0] = 0;
    m_taken[1] = 0;
    m_running = true;
    m_worker = std::thread([this] {
        Outcome outcome;
        std::vector<FrameRow> rows[2];
        const bool read =
            collect(m_sides[0], 0, rows[0], outcome.note) && collect(m_sides[1], 1, rows[1], outcome.note);
        if (read) {
            outcome.differences = compareCaptures(rows[0], rows[1]);
            outcome.frames[0] = rows[0].size();
            outcome.frames[1] = rows[1].size();
        }
        // The comparison itself is given no cancel flag, so a cancel during it is noticed here and
        // its result dropped.
        if (!read || m_cancel.load()) {
            outcome = Outcome{};
            outcome.cancelled = true;
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome)]() mutable {
                // Posting this call is the worker's last act, so the join is brief. The flag and
                // sides are cleared before the callback, which may therefore start another
                // comparison.
                m_worker.join();
                m_running = false;
                for (Side& side : m_sides)
                    side = Side{};
                m_done(std::move(outcome));
            },
            Qt::QueuedConnection);
    });
    return true;
}
