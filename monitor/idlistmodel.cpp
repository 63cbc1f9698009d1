/*
 * Shows a sorted vector of identifiers as rows, with a hash set beside it for membership tests.
 * record puts an identifier into the set and a waiting list only, and showRecorded later moves the
 * waiting ones into the rows. insert and removeIds call showRecorded first, because they trust the
 * set to say what is listed and then find the row by binary search.
 */
#include "monitor/idlistmodel.h"

#include "monitor/rowtext.h"

#include <algorithm>

IdListModel::IdListModel(const QString& title, QObject* parent)
    : QAbstractListModel(parent)
    , m_title(title)
{
}

int IdListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has children, so a valid parent reports none.
    return parent.isValid() ? 0 : size();
}

int IdListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant IdListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return identifierText(idAt(index.row()));
}

QVariant IdListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DisplayRole)
        return m_title;
    return QAbstractListModel::headerData(section, orientation, role);
}

bool IdListModel::insert(uint32_t id)
{
    showRecorded();
    if (contains(id))
        return false;
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), id);
    const int row = static_cast<int>(at - m_ids.begin());
    beginInsertRows({}, row, row);
    m_ids.insert(at, id);
    m_lookup.insert(id);
    endInsertRows();
    return true;
}

bool IdListModel::record(uint32_t id)
{
    // The set also holds identifiers still waiting, so one that arrives twice before showRecorded
    // is queued once.
    if (!m_lookup.insert(id).second)
        return false;
    m_recorded.push_back(id);
    return true;
}

void IdListModel::showRecorded()
{
    if (m_recorded.empty())
        return;
    std::sort(m_recorded.begin(), m_recorded.end());
    if (m_ids.empty() || m_recorded.front() > m_ids.back()) {
        // All beyond the last row: a plain append.
        const int first = size();
        // The last row is inclusive: with 4 rows listed and 3 recorded, rows 4 to 6 are announced.
        beginInsertRows({}, first, first + static_cast<int>(m_recorded.size()) - 1);
        m_ids.insert(m_ids.end(), m_recorded.begin(), m_recorded.end());
        m_recorded.clear();
        endInsertRows();
        return;
    }
    // One merge and one layout change, carrying selections and other kept indexes along.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The merge renumbers rows, so the identifiers behind the persistent indexes are noted before
    // it and looked up again afterwards.
    const QModelIndexList before = persistentIndexList();
    std::vector<uint32_t> keptIds;
    keptIds.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex& index : before)
        keptIds.push_back(idAt(index.row()));
    const auto middle = static_cast<std::ptrdiff_t>(m_ids.size());
    m_ids.insert(m_ids.end(), m_recorded.begin(), m_recorded.end());
    m_recorded.clear();
    // Both halves are sorted and share no identifier, as record refuses those already in the set,
    // so the result is ascending without duplicates.
    std::inplace_merge(m_ids.begin(), m_ids.begin() + middle, m_ids.end());
    QModelIndexList after;
    after.reserve(before.size());
    for (size_t i = 0; i < keptIds.size(); ++i) {
        const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), keptIds[i]);
        after.push_back(index(static_cast<int>(at - m_ids.begin()), before[static_cast<qsizetype>(i)].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void IdListModel::removeIds(const std::vector<uint32_t>& ids)
{
    showRecorded();
    std::vector<int> rows;
    for (const uint32_t id : ids) {
        // Without this test an unlisted identifier would yield the row of the next larger one, or
        // one past the end.
        if (contains(id))
            rows.push_back(static_cast<int>(std::lower_bound(m_ids.begin(), m_ids.end(), id) - m_ids.begin()));
    }
    std::sort(rows.begin(), rows.end());
    // A row given twice would break the runs below, which need each row to be exactly one above
    // its neighbour.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    // Last run first, so the rows of the runs before it keep their numbers.
    size_t end = rows.size();
    while (end > 0) {
        size_t begin = end - 1;
        // Extends the run down over adjacent rows: rows 2, 3 and 7 go as 7 to 7, then 2 to 3.
        while (begin > 0 && rows[begin - 1] == rows[begin] - 1)
            --begin;
        const int first = rows[begin];
        const int last = rows[end - 1];
        beginRemoveRows({}, first, last);
        // The set is updated first, while m_ids still holds the run's identifiers.
        for (int row = first; row <= last; ++row)
            m_lookup.erase(m_ids[static_cast<size_t>(row)]);
        m_ids.erase(m_ids.begin() + first, m_ids.begin() + last + 1);
        endRemoveRows();
        end = begin;
    }
}

std::vector<uint32_t> IdListModel::idsAt(const QModelIndexList& indexes) const
{
    std::vector<uint32_t> result;
    for (const QModelIndex& index : indexes) {
        if (checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            result.push_back(idAt(index.row()));
    }
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}
