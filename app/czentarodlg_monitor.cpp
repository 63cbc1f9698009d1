// Frame list buttons: clear, filter moves, and saving the list to a file.
#include "app/czentarodlg.h"

#include "monitor/frameexport.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTableView>

#include <algorithm>

namespace {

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
};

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
    pullFields();
    sentCount = 0;
    receivedCount = 0;
    m_shownReceivedCount = 0;
    m_fields.sentFrames = "0";
    m_fields.receivedFrames = "0";
    pushFields();
    m_capture.clear();
}

void CZentaroDlg::onToFilter()
{
    m_monitor.moveToFilter(selectedIds(m_knownList, m_monitor.known()));
}

void CZentaroDlg::onFromFilter()
{
    m_monitor.removeFromFilter(selectedIds(m_filterList, m_monitor.filter()));
}

void CZentaroDlg::onSaveFrameList()
{
    QStringList filters;
    for (const ExportChoice& choice : EXPORT_CHOICES)
        filters << choice.filter;
    QString selectedFilter = filters.first();
    const QString joined = filters.join(";;");
    QString path = m_saveFileHook
                       ? m_saveFileHook(joined, &selectedFilter)
                       : QFileDialog::getSaveFileName(this, "Save Frame List", QString(), joined, &selectedFilter);
    if (path.isEmpty())
        return;

    const ExportChoice* choice = &EXPORT_CHOICES[0];
    for (const ExportChoice& candidate : EXPORT_CHOICES)
        if (selectedFilter == candidate.filter)
            choice = &candidate;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + choice->suffix;

    // Written beside the target and put in its place only when complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        showMessage(QString("Error: Could not create %1.\n%2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    const FrameStore& rows = m_monitor.frames().store();
    QProgressDialog progress("Saving the frame list...", "Cancel", 0, 100, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const size_t total = rows.size();
    bool cancelled = false;
    const bool written = exportFrames(rows, choice->format, file, [&](size_t done) {
        progress.setValue(total ? static_cast<int>(done * 100 / total) : 100);
        QApplication::processEvents();  // the modal progress keeps clicks away from the window
        cancelled = progress.wasCanceled();
        return !cancelled;
    });
    progress.reset();
    if (cancelled) {
        file.cancelWriting();
        return;
    }
    if (!written || !file.commit())
        showMessage(QString("Error: Could not write %1.\n%2").arg(QDir::toNativeSeparators(path), file.errorString()));
}
