/*
 * Shows a FrameStore to Qt's views as a table, making each cell's text when data() is asked for
 * it. New rows enter the store first and are announced afterwards, so m_listed, not the store,
 * decides how many rows the views see. m_sameId is filled and cleared together with the rows and
 * is used for the time texts. Bench names form a numbered table of their own, and the first one
 * adds a column.
 */
#include "monitor/framelistmodel.h"

#include "monitor/rowtext.h"

#include <algorithm>
#include <climits>

namespace {

const char* const HEADER_TEXTS[FRAME_COLUMNS] = {"I/O", "Flags", "ID", "Len", "Data", "Time Stamp"};

} // namespace

// The limit is clamped to INT_MAX so that the casts of m_listed to int cannot overflow.
FrameListModel::FrameListModel(QObject* parent, size_t maxRows)
    : QAbstractTableModel(parent)
    , m_maxRows(std::min<size_t>(maxRows, INT_MAX))
{
}

int FrameListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_listed);
}

int FrameListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FRAME_COLUMNS + (m_benches.empty() ? 0 : 1);
}

QVariant FrameListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const FrameRow& row = m_rows[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: {
        // Rows hold only a bench number; the name comes from this model, so cellText() is not
        // asked.
        if (index.column() == COL_BENCH)
            return benchName(row.bench);
        // The other modes are given the whole store and the row's position, not just the row.
        if (index.column() == COL_STAMP && m_timeMode != TimeMode::AdapterStamp)
            return timeCellText(m_timeMode, m_rows, static_cast<size_t>(index.row()), m_sameId);
        CellBuffer buf;
        const std::string_view text = cellText(row, index.column(), buf);
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    case Qt::ToolTipRole:
        return hostTimeText(row.hostMicros);
    default:
        return {};
    }
}

QVariant FrameListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == COL_STAMP)
        return QString::fromLatin1(TIME_MODE_HEADERS[static_cast<size_t>(m_timeMode)]);
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == COL_BENCH && !m_benches.empty())
        return QStringLiteral("Bench");
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < FRAME_COLUMNS)
        return QString::fromLatin1(HEADER_TEXTS[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void FrameListModel::appendRows(const FrameRow* rows, size_t count)
{
    // m_listed stays within m_maxRows, so the subtraction cannot wrap. With a limit of 100, 98
    // listed and 5 arriving, room is 2 and 3 are counted as not kept.
    const size_t room = std::min(count, m_maxRows - m_listed);
    // The store may keep fewer (memory full, disk refusing); rows are announced as kept.
    const size_t kept = room > 0 ? m_rows.append(rows, room) : 0;
    // Those beyond the limit come after the rows kept.
    m_rows.countNotKept(count - room);
    // Qt's insert range includes its last row, so an empty batch cannot be announced.
    if (kept == 0)
        return;
    const int first = static_cast<int>(m_listed);
    beginInsertRows({}, first, first + static_cast<int>(kept) - 1);
    // Raised between begin and end, because rowCount() must change only inside the notification.
    m_listed += kept;
    m_sameId.append(rows, kept);
    endInsertRows();
}

void FrameListModel::clear()
{
    // Bench names and the time mode outlive a clear, so numbers given out earlier stay valid.
    beginResetModel();
    m_rows.clear();
    m_listed = 0;
    m_sameId.clear();
    endResetModel();
}

unsigned FrameListModel::addBench(const QString& name)
{
    // Numbers start at 1, leaving 0 for local rows and for a full table.
    const auto known = std::find(m_benches.begin(), m_benches.end(), name);
    if (known != m_benches.end())
        return static_cast<unsigned>(known - m_benches.begin()) + 1;
    if (m_benches.size() >= MAX_BENCHES)
        return 0;
    // Only the first name changes columnCount(), so later ones need no column notification.
    if (m_benches.empty()) {
        beginInsertColumns({}, COL_BENCH, COL_BENCH);
        m_benches.push_back(name);
        endInsertColumns();
    } else {
        m_benches.push_back(name);
    }
    return static_cast<unsigned>(m_benches.size());
}

QString FrameListModel::benchName(unsigned index) const
{
    // An unknown number also reads "Local" instead of indexing outside the table.
    if (index == 0 || index > m_benches.size())
        return QStringLiteral("Local");
    return m_benches[index - 1];
}

void FrameListModel::setTimeMode(TimeMode mode)
{
    if (mode == m_timeMode)
        return;
    m_timeMode = mode;
    emit headerDataChanged(Qt::Horizontal, COL_STAMP, COL_STAMP);
    // With no rows the last index would be invalid, so only the header is refreshed.
    if (m_listed > 0)
        emit dataChanged(index(0, COL_STAMP), index(rowCount() - 1, COL_STAMP), {Qt::DisplayRole});
}
