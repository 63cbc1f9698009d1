/*
 * Shows the records of an IdStatistics object as a flat table without copying them: m_order maps a
 * row to a record index, and cells are read from the record when asked for. A refresh sets the
 * time that rates, ages, fading and highlights are measured against, takes in new records, sorts
 * again and announces the change. Sorting rearranges m_order alone and carries the view's
 * persistent indexes along, so a selection stays with its record.
 */
#include "app/analysis/idstatsmodel.h"

#include <QColor>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by Column, so the order here must follow the enum.
const char* const HEADERS[IdStatsModel::COLUMNS] = {"I/O",    "ID",      "DLC",     "Data",   "Count",         "Rate (/s)",
                                                    "Period (ms)", "Min (ms)", "Max (ms)", "Jitter (ms)", "Last seen (s)"};

QString millis(double micros)
{
    return QString::number(micros / 1000.0, 'f', 2);
}

QString identifierCell(const IdRecord& record)
{
    return record.extended() ? QString::asprintf("%08X", record.id) : QString::asprintf("%03X", record.id);
}

QString dataCell(const IdRecord& record)
{
    if (record.flags & FRAME_REMOTE)
        return QStringLiteral("remote");
    QString text;
    for (int i = 0; i < record.dlc; ++i)
        text += QString::asprintf(i ? " %02X" : "%02X", record.data[i]);
    return text;
}

} // namespace

IdStatsModel::IdStatsModel(const IdStatistics& stats, QObject* parent)
    : QAbstractTableModel(parent)
    , m_stats(stats)
{
}

int IdStatsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_order.size());
}

int IdStatsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMNS;
}

bool IdStatsModel::faded(const IdRecord& record) const
{
    // Adding to the last time, not subtracting it from now, avoids unsigned wrap-around when a
    // record is newer than the last refresh.
    return m_fadeAfter > 0 && m_now > record.lastMicros + m_fadeAfter;
}

QVariant IdStatsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const IdRecord& record = recordAt(index.row());
    // A record without a measured period leaves the period cells empty instead of showing zero.
    const bool periodKnown = record.periods() > 0;
    const bool spreadKnown = periodKnown && !m_tickTimes;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case DIRECTION: return record.outgoing ? QStringLiteral("Out") : QStringLiteral("In");
        case IDENTIFIER: return identifierCell(record);
        case DLC: return int(record.dlc);
        case DATA: return dataCell(record);
        case COUNT: return QString::number(record.count);
        case RATE: return m_stats.rate(record, m_now);
        case PERIOD: return periodKnown ? millis(record.periodMean) : QString();
        case PERIOD_MIN: return spreadKnown ? millis(double(record.periodMin)) : QString();
        case PERIOD_MAX: return spreadKnown ? millis(double(record.periodMax)) : QString();
        case JITTER: return spreadKnown ? millis(record.jitterMicros()) : QString();
        case AGE:
            // A record can be newer than m_now, which moves on at a refresh; its age then shows as
            // 0.0.
            return QString::number(double(m_now > record.lastMicros ? m_now - record.lastMicros : 0) / 1e6, 'f', 1);
        default: return {};
        }
    case ChangedBytesRole: {
        // Bit i stands for data byte i, the order in which dataCell writes them: changes in bytes
        // 0 and 3 give 1 + 8 = 9.
        int mask = 0;
        for (int i = 0; i < record.dlc; ++i)
            if (m_stats.changedRecently(record, i, m_now))
                mask |= 1 << i;
        return mask;
    }
    case Qt::ForegroundRole:
        if (faded(record))
            return QPalette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() >= COUNT || index.column() == DLC)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant IdStatsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < COLUMNS)
        return QString::fromLatin1(HEADERS[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void IdStatsModel::refresh(uint64_t nowMicros)
{
    m_now = nowMicros;
    // A new generation or a shrunken list makes the held record indexes meaningless, so the rows
    // are dropped and the step below inserts the records afresh.
    if (m_generation != m_stats.generation() || m_stats.size() < m_order.size()) {
        beginResetModel();
        m_order.clear();
        m_generation = m_stats.generation();
        endResetModel();
    }
    const size_t count = m_stats.size();
    if (count > m_order.size()) {
        // Qt wants the first and last new row, both included: going from 3 rows to 5 records
        // announces rows 3 to 4. New rows go at the end and are sorted afterwards.
        beginInsertRows({}, static_cast<int>(m_order.size()), static_cast<int>(count) - 1);
        for (size_t i = m_order.size(); i < count; ++i)
            m_order.push_back(static_cast<uint32_t>(i));
        endInsertRows();
    }
    if (m_sortColumn >= 0)
        sortRows();
    // Covers the whole table, as rates, ages and fading change with time even when no frame
    // arrived.
    if (!m_order.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(m_order.size()) - 1, COLUMNS - 1));
}

void IdStatsModel::setTickTimes(bool tickTimes)
{
    if (tickTimes == m_tickTimes)
        return;
    m_tickTimes = tickTimes;
    // Minimum, maximum and jitter sit side by side in the enum, so one range covers the cells this
    // flag empties.
    if (!m_order.empty())
        emit dataChanged(index(0, PERIOD_MIN), index(static_cast<int>(m_order.size()) - 1, JITTER));
}

void IdStatsModel::sort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
    sortRows();
}

void IdStatsModel::sortRows()
{
    const std::vector<IdRecord>& records = m_stats.records();
    const uint64_t now = m_now;
    const IdStatistics& stats = m_stats;
    // A sort key per column; ties keep identifier order so rows do not jump about.
    auto key = [&](const IdRecord& r) -> double {
        switch (m_sortColumn) {
        case DIRECTION: return r.outgoing;
        // Adding 2^32 puts extended identifiers after standard ones: standard 7FF sorts as 2047,
        // extended 00000001 as 4294967297.
        case IDENTIFIER: return double(r.id) + (r.extended() ? 4294967296.0 : 0.0);
        case DLC: return r.dlc;
        case DATA: {
            // Reads the data as an eight-byte number, first byte highest, with missing bytes as
            // zero. So 12 34 sorts after 12 and before 13.
            double v = 0;
            for (int i = 0; i < 8; ++i)
                v = v * 256 + (i < r.dlc ? r.data[i] : 0);
            return v;
        }
        case COUNT: return double(r.count);
        case RATE: return stats.rate(r, now);
        case PERIOD: return r.periodMean;
        case PERIOD_MIN: return r.periods() && !m_tickTimes ? double(r.periodMin) : 0.0;
        case PERIOD_MAX: return m_tickTimes ? 0.0 : double(r.periodMax);
        case JITTER: return m_tickTimes ? 0.0 : r.jitterMicros();
        // Negated so that ascending order means smallest age first: a record last seen at 5 s
        // comes before one last seen at 3 s.
        case AGE: return -double(r.lastMicros);
        default: return 0;
        }
    };
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    // Remembers which record each persistent index points at; this has to be read before m_order
    // is rewritten.
    std::vector<uint32_t> held;
    held.reserve(size_t(persistent.size()));
    for (const QModelIndex& index : persistent)
        held.push_back(m_order[size_t(index.row())]);

    // Keys are worked out once per row up front, so the comparisons need not compute rates or
    // jitter again.
    std::vector<std::pair<double, uint32_t>> keyed;
    keyed.reserve(m_order.size());
    for (uint32_t at : m_order)
        keyed.emplace_back(key(records[at]), at);
    const bool descending = m_sortOrder == Qt::DescendingOrder;
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return descending ? a.first > b.first : a.first < b.first;
        // Ties go by record index in both directions, so rows with equal keys keep their relative
        // order from one refresh to the next.
        return a.second < b.second;
    });
    // The inverse of m_order, from record to row. It can be this size because m_order holds the
    // indexes from 0 to its size less one, once each: an order of 2, 0, 1 gives 1, 2, 0.
    std::vector<int> rowOf(m_order.size());
    for (size_t row = 0; row < keyed.size(); ++row) {
        m_order[row] = keyed[row].second;
        rowOf[keyed[row].second] = static_cast<int>(row);
    }
    QModelIndexList moved;
    moved.reserve(persistent.size());
    for (qsizetype i = 0; i < persistent.size(); ++i)
        moved << index(rowOf[held[size_t(i)]], persistent[i].column());
    // Must come between the two layout signals; without it, selection and current cell would stay
    // on the old row numbers and so jump to other records.
    changePersistentIndexList(persistent, moved);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
