// Frame list buttons: clear, filter moves, save, and what Exit asks about unsaved rows.
#include "app/window/czentarodlg.h"

#include "app/framelist/captureopener.h"
#include "app/framelist/framelistsaver.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

namespace {

// Copies out the identifiers behind the selected rows, from top to bottom. The copy matters: the
// callers then change the very model the row numbers refer to. With nothing selected the result is
// empty.
std::vector<uint32_t> selectedIds(const QTableView* view, const IdListModel& model)
{
    QModelIndexList rows = view->selectionModel()->selectedRows();
    // The selection model promises no order. Rows clicked as 7, 2, 5 are handed on as 2, 5, 7.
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
    // Pulled first so that pushFields writes back what the user has typed elsewhere; without it,
    // older strings would overwrite those fields.
    pullFields();
    m_channel.clearCounts();
    m_fields.sentFrames = "0";
    m_fields.receivedFrames = "0";
    pushFields();
    m_capture.clear();
    // Told after the capture is emptied, so the saver and the opener do not go on referring to
    // rows that are gone.
    m_saver->listCleared();
    m_captureOpener->forget();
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
    m_saver->save();
}

bool CZentaroDlg::confirmExit()
{
    const size_t unsaved = m_saver->unsavedRows();
    // With nothing unsaved, Exit goes through without a question.
    if (unsaved == 0)
        return true;
    return askQuestion(
        QString("The frame list holds %1 frames that were not saved. Exit anyway?").arg(static_cast<qulonglong>(unsaved)));
}
