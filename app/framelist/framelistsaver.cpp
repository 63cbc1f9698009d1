/*
 * Saves a snapshot of the listed rows to a file the operator picks, one save at a time, and counts
 * how many listed rows no file holds. save() starts the job and its progress box; queued reports
 * from the job and a timer both lead to onProgress(), which calls finish() once the job is done.
 * Clearing the list raises a counter, so that a save begun earlier no longer counts towards the
 * rows now listed.
 */
#include "app/framelist/framelistsaver.h"

#include "app/framelist/filetypes.h"
#include "app/tools/prompt.h"
#include "monitor/framelistmodel.h"
#include "monitor/framelistsave.h"
#include "monitor/notkept.h"

#include <QDir>
#include <QLocale>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <algorithm>

QString incompleteSaveText(const QString& path, const std::vector<NotKeptRun>& runs)
{
    QStringList where;
    for (const NotKeptRun& run : runs)
        where << notKeptText(run);
    constexpr qsizetype SHOWN = 5;
    if (where.size() > SHOWN) {
        // Taken before the list is cut to 5: with 8 gaps the text shows 5 and then "and 3 more
        // gaps".
        const qsizetype more = where.size() - SHOWN;
        where.resize(SHOWN);
        where << QString("and %1 more gaps").arg(more);
    }
    // The three texts are filled in by one arg() call, so a path that contains "%2" is not
    // mistaken for a place marker.
    return QString("Saved %1, but the capture is incomplete: %2 frames were not kept.\n%3")
        .arg(path, QLocale(QLocale::English).toString(qulonglong(notKeptTotal(runs))), where.join("\n"));
}

FrameListSaver::FrameListSaver(QWidget& owner, FrameListModel& frames, Prompt& prompt)
    : m_owner(owner), m_frames(frames), m_prompt(prompt)
{
}

// Defined here, where FrameListSave is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
FrameListSaver::~FrameListSaver() = default;

void FrameListSaver::save()
{
    if (m_save) {
        m_prompt.warn(&m_owner, QString("The frame list is still being saved to %1.")
                                    .arg(QDir::toNativeSeparators(m_save->path())));
        return;
    }
    const std::optional<FileChoice> chosen =
        m_prompt.chooseFileToWrite(&m_owner, "Save Frame List", frameFileFilters(false),
                                   [](const QString& filter) { return frameFileType(filter, false).suffix; });
    if (!chosen)
        return;

    // The rows listed now are what the file gets, whatever happens while it is written.
    m_save = std::make_unique<FrameListSave>(chosen->path, frameFileType(chosen->filter, false).save,
                                             m_frames.store().snapshot(), [this] {
                                                 // Dropped with the saver if it goes first.
                                                 QMetaObject::invokeMethod(this, &FrameListSaver::onProgress,
                                                                           Qt::QueuedConnection);
                                             });
    // finish() compares this with m_clearCount to learn whether the list was cleared meanwhile.
    // Reports are queued, so none is handled before the box and timer below exist.
    m_saveClearCount = m_clearCount;
    // Not modal: a modal progress runs the event loop inside every update.
    m_progress = new QProgressDialog("Saving the frame list...", "Cancel", 0, 100, &m_owner);
    m_progress->setObjectName("saveProgress");
    m_progress->setWindowModality(Qt::NonModal);
    m_progress->setMinimumDuration(500);
    // Without this and the next line the box would reset and hide itself on reaching 100, before
    // finish() has seen the outcome.
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    m_progress->setValue(0);
    connect(m_progress, &QProgressDialog::canceled, this, [this] {
        // This just asks the job to stop; m_save stays until onProgress() sees it finished.
        if (m_save)
            m_save->cancel();
    });
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(100);
        connect(m_timer, &QTimer::timeout, this, &FrameListSaver::onProgress);
    }
    m_timer->start();
}

void FrameListSaver::onProgress()
{
    if (!m_save)
        return;  // a late report of a save already finished
    if (!m_save->finished()) {
        const size_t total = m_save->rowCount();
        // 30000 of 120000 rows give 25. An empty list would divide by zero, hence the test.
        m_progress->setValue(total ? static_cast<int>(m_save->rowsDone() * 100 / total) : 0);
        return;
    }
    finish();
}

void FrameListSaver::finish()
{
    m_timer->stop();
    m_progress->deleteLater();
    // Emptied before any message appears: reports arriving while a warning is open are then
    // ignored, and a slot on finished() can start a new save.
    const std::unique_ptr<FrameListSave> save = std::move(m_save);
    const QString path = QDir::toNativeSeparators(save->path());
    switch (save->outcome()) {
    case FrameListSave::Outcome::Saved:
        // The larger count wins, since allSaved() may have raised it while this save ran.
        if (m_saveClearCount == m_clearCount)
            m_savedRows = std::max(m_savedRows, save->rowCount());
        if (save->framesNotKept() > 0)
            m_prompt.warn(&m_owner, incompleteSaveText(path, save->notKeptRuns()));
        break;
    case FrameListSave::Outcome::CreateFailed:
        m_prompt.warn(&m_owner, QString("Error: Could not create %1.\n%2").arg(path, save->reason()));
        break;
    case FrameListSave::Outcome::WriteFailed:
        m_prompt.warn(&m_owner, QString("Error: Could not write %1.\n%2").arg(path, save->reason()));
        break;
    case FrameListSave::Outcome::Cancelled:
    case FrameListSave::Outcome::Running:
        break;
    }
    emit finished();
}

void FrameListSaver::listCleared()
{
    ++m_clearCount;
    m_savedRows = 0;
}

void FrameListSaver::allSaved()
{
    m_savedRows = m_frames.store().size();
}

size_t FrameListSaver::unsavedRows() const
{
    const size_t listed = m_frames.frameCount();
    // With 1200 rows listed and 1000 saved, 200 remain. The comparison keeps the unsigned
    // subtraction from wrapping.
    return listed > m_savedRows ? listed - m_savedRows : 0;
}
