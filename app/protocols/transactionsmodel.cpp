/*
 * Shows the transactions that pass a filter as a flat, read-only table. Each row stores a running
 * number, the log index plus the count of entries dropped from the front so far (m_base), so
 * stored rows stay valid when the log sheds old entries. The log's owner must report every change
 * through logChanged, which removes, appends or, after a clear, rebuilds rows; setFilter always
 * rebuilds.
 */
#include "app/protocols/transactionsmodel.h"

#include "monitor/rowtext.h"
#include "protocols/transactionlog.h"

#include <QString>

// A string_view need not end in a null character, so the length is passed along.
QString protocolText(Protocol protocol)
{
    const std::string_view name = protocolName(protocol);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

TransactionsModel::TransactionsModel(const TransactionLog& log, QObject* parent)
    : QAbstractTableModel(parent), m_log(log), m_generation(log.generation())
{
    rebuild();
}

void TransactionsModel::setFilter(TransactionFilter filter)
{
    m_filter = std::move(filter);
    beginResetModel();
    rebuild();
    endResetModel();
}

// Sends no model signals itself: callers wrap it in a reset, except the constructor, where no view
// is attached yet.
void TransactionsModel::rebuild()
{
    m_rows.clear();
    for (size_t index : filterTransactions(m_log, m_filter))
        m_rows.push_back(m_base + index);
}

void TransactionsModel::logChanged(size_t added, size_t droppedFront)
{
    if (m_log.generation() != m_generation) {
        // Cleared since we last looked: every row is stale.
        m_generation = m_log.generation();
        beginResetModel();
        m_base = 0;
        rebuild();
        endResetModel();
        return;
    }
    // Drops are handled before additions, so that m_base fits the log as it is now. With 1000
    // entries, 10 dropped and 10 added, m_base becomes 10, the search starts at 990 and the first
    // new row is number 1000.
    if (droppedFront > 0) {
        m_base += droppedFront;
        size_t gone = 0;
        // Works because m_rows is ascending: the dropped ones are all at the front. None may be
        // shown if the filter hid them, and then no removal is signalled.
        while (gone < m_rows.size() && m_rows[gone] < m_base)
            ++gone;
        if (gone > 0) {
            beginRemoveRows({}, 0, int(gone) - 1);
            m_rows.erase(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(gone));
            endRemoveRows();
        }
    }
    if (added == 0)
        return;
    // The minimum guards against wrapping below 0 when more was added than the log still holds;
    // the whole log is searched then.
    const size_t from = m_log.size() - std::min(added, m_log.size());
    const std::vector<size_t> found = filterTransactions(m_log, m_filter, from);
    if (found.empty())
        return;
    // Qt wants the last row inclusive and the call made before the rows change. An empty find has
    // returned above, as it would give a last row before the first.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + found.size()) - 1);
    for (size_t index : found)
        m_rows.push_back(m_base + index);
    endInsertRows();
}

const Transaction& TransactionsModel::transactionAt(int row) const
{
    return m_log.at(logIndex(row));
}

int TransactionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TransactionsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

QVariant TransactionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Transaction& t = transactionAt(index.row());
    if (role == Qt::ToolTipRole && !t.ok())
        return QString::fromStdString(t.problem);
    if (role == Qt::TextAlignmentRole)
        return index.column() == LENGTH || index.column() == DURATION ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                                                      : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case TIME:
        return hostTimeText(t.hostMicros);
    case PROTOCOL:
        return protocolText(t.protocol);
    case ADDRESSES:
        return QString::fromStdString(addressText(t));
    case SERVICE:
        return QString::fromStdString(m_log.service(logIndex(index.row())));
    case LENGTH:
        return QString::number(t.length);
    case SUMMARY: {
        const QString summary = QString::fromStdString(m_log.summary(logIndex(index.row())));
        // A failed transaction leads with its problem and adds what was decoded, if anything,
        // after a colon.
        return t.ok() ? summary : QString::fromStdString(t.problem) + (summary.isEmpty() ? "" : ": " + summary);
    }
    case DURATION:
        // Microseconds as milliseconds with three decimals, so nothing is rounded away: 1234 reads
        // "1.234".
        return QString::number(double(t.durationMicros) / 1000.0, 'f', 3);
    default:
        return {};
    }
}

QVariant TransactionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const names[COLUMNS] = {"Time", "Protocol", "Source → Target", "Service", "Length",
                                               "Decoded", "Duration (ms)"};
    return section >= 0 && section < COLUMNS ? QString::fromUtf8(names[section]) : QVariant();
}
