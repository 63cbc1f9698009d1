/*
 * Copies the snapshot's rows into a plain vector on a worker thread, ranks candidate fields over
 * them and posts the outcome to the thread this object lives in. Copy and ranking report through
 * the same function, which stores the progress and answers whether to go on. Marks, reference and
 * snapshot move into the worker, so the caller shares none of them by reference.
 */
#include "app/analysis/findersearch.h"

#include <utility>

namespace {

// Rows copied out of the snapshot between two looks at a cancel.
constexpr size_t COPY_STEP = 1 << 16;
// The copy's share of the progress shown; the ranking takes the rest.
constexpr double COPY_SHARE = 0.1;

}  // namespace

FinderSearch::FinderSearch(Done done, QObject* parent) : QObject(parent), m_done(std::move(done)) {}

FinderSearch::~FinderSearch()
{
    // Without the join, the worker could use members already destroyed.
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

bool FinderSearch::start(FrameSnapshot rows, std::vector<MarkedRange> marks, std::vector<ReferencePoint> reference)
{
    if (m_running)
        return false;
    if (m_worker.joinable())
        m_worker.join();
    m_cancel = false;
    m_progress = 0;
    m_running = true;
    m_worker = std::thread([this, rows = std::move(rows), marks = std::move(marks), reference = std::move(reference)] {
        const auto going = [this](double done) {
            m_progress = static_cast<int>(done * STEPS);
            if (m_stepHook)
                m_stepHook(done);
            return !m_cancel.load();
        };
        Outcome outcome;
        outcome.frames.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i % COPY_STEP == 0 && !going(COPY_SHARE * double(i) / double(rows.size())))
                break;
            outcome.frames.push_back(rows[i]);
        }
        // A copy cut short by a cancel skips the ranking; an empty snapshot still goes through it.
        if (outcome.frames.size() == rows.size()) {
            FinderSettings settings;
            // Maps the ranking's 0..1 onto what the copy left: halfway through gives 0.1 + 0.9 *
            // 0.5 = 0.55.
            settings.progress = [&going](double done) { return going(COPY_SHARE + (1 - COPY_SHARE) * done); };
            outcome.ranking = reference.empty() ? findByMarks(outcome.frames, marks, settings)
                                                : findByReference(outcome.frames, reference, settings);
        }
        if (m_cancel.load()) {
            outcome = Outcome{};
            outcome.cancelled = true;
        }
        QMetaObject::invokeMethod(
            this,
            [this, outcome = std::move(outcome)]() mutable {
                m_worker.join();
                // Cleared before the callback, so that it can start the next search.
                m_running = false;
                m_done(std::move(outcome));
            },
            Qt::QueuedConnection);
    });
    return true;
}
