// Frame list buttons: clear, filter moves, and saving the list to a file.
#include "app/czentarodlg.h"

#include "monitor/frameexport.h"
#include "monitor/framelistsave.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QTimer>
#include <QTableView>

#include <algorithm>
#include <utility>

namespace {

// The filter is both the text in the chooser and the key exportChoice() compares, so no two
// entries may share one. The suffix has no dot, because chooseFileToWrite() adds it.
struct ExportChoice {
    const char* filter;
    const char* suffix;
    ExportFormat format;
};

// The plain text list comes first: it is the default.
constexpr ExportChoice EXPORT_CHOICES[] = {
    {"text files (*.txt)", "txt", ExportFormat::Text},
    {"candump log (*.log)", "log", ExportFormat::CandumpLog},
    {"Vector ASC (*.asc)", "asc", ExportFormat::VectorAsc},
    {"pcapng (*.pcapng)", "pcapng", ExportFormat::Pcapng},
    {"BLF (*.blf)", "blf", ExportFormat::Blf},
};

// A filter that matches no entry falls back to the plain text list. The reference points into the
// constant table and stays valid.
const ExportChoice& exportChoice(const QString& filter)
{
    for (const ExportChoice& choice : EXPORT_CHOICES)
        if (filter == QLatin1String(choice.filter))
            return choice;
    return EXPORT_CHOICES[0];
}

// Qt does not promise selectedRows() in any order, so the rows are sorted to give the identifiers
// in list order. They are copied out before the caller changes the filter, as row numbers may no
// longer fit afterwards.
std::vector<uint32_t> selectedIds(const QTableView* view, const IdListModel& model)
{
    QModelIndexList rows = view->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<uint32_t> ids;
    ids.reserve(static_cast<size_t>(rows.size()));
    for (const QModelIndex& index : rows)
        ids.push_back(model.idAt(index.row()));
    return ids;
}

}  // namespace

void CZentaroDlg::onClearFrameList()
{
    // Pulled before the push below so that text typed in the other fields is not overwritten with
    // older values.
    pullFields();
    m_channel.clearCounts();
    m_fields.sentFrames = "0";
    m_fields.receivedFrames = "0";
    pushFields();
    m_capture.clear();
    // Lets finishSave() see that the list was cleared while its rows were being written.
    ++m_clearCount;
    // The next frames are new ones; a count left over from the old list would make confirmExit()
    // take them for saved.
    m_savedRows = 0;
    forgetCaptureFile();
}

void CZentaroDlg::onToFilter()
{
    m_monitor.moveToFilter(selectedIds(m_knownList, m_monitor.known()));
}

void CZentaroDlg::onFromFilter()
{
    m_monitor.removeFromFilter(selectedIds(m_filterList, m_monitor.filter()));
}

std::optional<CZentaroDlg::ChosenFile> CZentaroDlg::chooseFileToWrite(const QString& title, const QStringList& filters,
                                                                     const std::function<const char*(const QString&)>& suffixOf)
{
    // Starts with the first filter, so a hook that sets only the path still gets a valid format.
    ChosenFile chosen{QString(), filters.first()};
    const QString joined = filters.join(";;");
    bool confirmed = true;  // the chooser asked before naming an existing file
    if (m_saveFileHook) {
        chosen.path = m_saveFileHook(joined, &chosen.filter);
    } else {
        // Qt's own chooser adds the suffix before it checks for an existing file, so
        // "frames" over "frames.txt" is asked about.
        QFileDialog chooser(this, title, QString(), joined);
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setDefaultSuffix(suffixOf(chosen.filter));
        // Follows the filter as the user changes it. Capturing suffixOf by reference is fine
        // because the chooser does not outlive this call.
        connect(&chooser, &QFileDialog::filterSelected, &chooser,
                [&chooser, &suffixOf](const QString& filter) { chooser.setDefaultSuffix(suffixOf(filter)); });
        if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
            return std::nullopt;
        chosen.path = chooser.selectedFiles().first();
        chosen.filter = chooser.selectedNameFilter();
    }
    if (chosen.path.isEmpty())
        return std::nullopt;
    // Only a name without any suffix gets one: "frames" becomes "frames.txt", while "run.1"
    // already has the suffix "1" and stays as typed.
    if (QFileInfo(chosen.path).suffix().isEmpty()) {
        chosen.path += QLatin1Char('.') + QLatin1String(suffixOf(chosen.filter));
        // The name has changed since it was chosen, so an existing file under the new name has not
        // been asked about yet.
        confirmed = false;
    }
    if (!confirmed && QFileInfo::exists(chosen.path) &&
        !askQuestion(QString("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(chosen.path))))
        return std::nullopt;
    return chosen;
}

void CZentaroDlg::onSaveFrameList()
{
    // m_save is non-null from the start of a save until finishSave(), which allows one save at a
    // time.
    if (m_save) {
        showMessage(QString("The frame list is still being saved to %1.").arg(QDir::toNativeSeparators(m_save->path())));
        return;
    }
    QStringList filters;
    for (const ExportChoice& choice : EXPORT_CHOICES)
        filters << choice.filter;
    const std::optional<ChosenFile> chosen =
        chooseFileToWrite("Save Frame List", filters, [](const QString& filter) { return exportChoice(filter).suffix; });
    if (!chosen)
        return;
    const QString path = chosen->path;
    const ExportChoice& choice = exportChoice(chosen->filter);

    // The rows listed now are what the file gets, whatever happens while it is written.
    m_save = std::make_unique<FrameListSave>(path, choice.format, m_monitor.frames().store().snapshot(), [this] {
        // Dropped with the window if it goes first.
        QMetaObject::invokeMethod(this, &CZentaroDlg::onSaveProgress, Qt::QueuedConnection);
    });
    // Remembered so that finishSave() can tell whether the saved rows are still the ones listed.
    m_saveClearCount = m_clearCount;
    // Not modal: a modal progress runs the event loop inside every update.
    m_saveProgress = new QProgressDialog("Saving the frame list...", "Cancel", 0, 100, this);
    m_saveProgress->setObjectName("saveProgress");
    m_saveProgress->setWindowModality(Qt::NonModal);
    m_saveProgress->setMinimumDuration(500);
    m_saveProgress->setAutoReset(false);
    m_saveProgress->setAutoClose(false);
    m_saveProgress->setValue(0);
    // Cancelling only asks the worker to stop; the outcome still arrives through onSaveProgress().
    // The check covers a cancel that comes after finishSave() has taken m_save.
    connect(m_saveProgress, &QProgressDialog::canceled, this, [this] {
        if (m_save)
            m_save->cancel();
    });
    // Created at the first save and reused, so the timeout is connected only once. It moves the
    // bar, and it also notices the end if the queued report has not come yet.
    if (!m_saveTimer) {
        m_saveTimer = new QTimer(this);
        m_saveTimer->setInterval(100);
        connect(m_saveTimer, &QTimer::timeout, this, &CZentaroDlg::onSaveProgress);
    }
    m_saveTimer->start();
}

void CZentaroDlg::onSaveProgress()
{
    if (!m_save)
        return;  // a late report of a save already finished
    if (!m_save->finished()) {
        const size_t total = m_save->rowCount();
        // Percent of rows written: 150 of 600 gives 25. An empty list has a total of 0 and must
        // not be divided by.
        m_saveProgress->setValue(total ? static_cast<int>(m_save->rowsDone() * 100 / total) : 0);
        return;
    }
    finishSave();
}

void CZentaroDlg::finishSave()
{
    m_saveTimer->stop();
    m_saveProgress->deleteLater();
    m_saveProgress = nullptr;
    // Taken out before any message is shown: a message box runs the event loop, and a queued
    // onSaveProgress() must then find m_save null and return instead of finishing the same save
    // twice.
    const std::unique_ptr<FrameListSave> save = std::move(m_save);
    const QString path = QDir::toNativeSeparators(save->path());
    switch (save->outcome()) {
    case FrameListSave::Outcome::Saved:
        // After a clear the written rows are no longer the listed ones and must not count.
        // Otherwise, with 500 rows saved and 620 listed by now, confirmExit() speaks of 120.
        if (m_saveClearCount == m_clearCount)
            m_savedRows = std::max(m_savedRows, save->rowCount());
        break;
    case FrameListSave::Outcome::CreateFailed:
        showMessage(QString("Error: Could not create %1.\n%2").arg(path, save->reason()));
        break;
    case FrameListSave::Outcome::WriteFailed:
        showMessage(QString("Error: Could not write %1.\n%2").arg(path, save->reason()));
        break;
    // m_savedRows stays as it was, so the rows still count as unsaved on exit.
    case FrameListSave::Outcome::Cancelled:
    case FrameListSave::Outcome::Running:
        break;
    }
    // The request is cleared before it is acted on, so it cannot carry over to a later save.
    if (std::exchange(m_exitAfterSave, false))
        exitSequence();
}

bool CZentaroDlg::confirmExit()
{
    const size_t listed = m_monitor.frames().frameCount();
    // The comparison comes first because size_t cannot go negative: 3 listed less 5 saved would
    // wrap to a huge number.
    const size_t unsaved = listed > m_savedRows ? listed - m_savedRows : 0;
    if (unsaved == 0)
        return true;
    return askQuestion(
        QString("The frame list holds %1 frames that were not saved. Exit anyway?").arg(static_cast<qulonglong>(unsaved)));
}
