/*
 * Holds the transmit table's rows for a Qt view, each an entry with the row itself, a key, the
 * last verdict, a count of accepted frames and period statistics. Edits come through setData() for
 * single cells and setSignalRow() for message rows; both store the row, repaint it and emit
 * rowEdited(). What sending yields comes in through recordVerdict(), showSent() and setStats(),
 * which repaint only their columns and do not emit rowEdited(). Positions shift when rows are
 * added or removed, so a caller that must find a row later keeps its key and asks rowOfKey().
 */
#include "app/sending/transmittablemodel.h"

#include <QColor>

#include <algorithm>
#include <cmath>

namespace {

// Indexed by column, so the order must match the column enumerators, with an entry for each of
// them up to ColumnCount.
const char* const HEADERS[] = {"On", "ID", "Format", "Type", "DLC", "Data", "Period (ms)", "Count",
                               "Message", "Sent", "Result", "Mean period (ms)", "Jitter (ms)"};

QString milliseconds(double us)
{
    return QString::number(us / 1000.0, 'f', 3);
}

// Clears the bytes past the dlc, and all of a remote frame's, so rows compare and save cleanly.
void tidy(CanFrame& frame)
{
    // A dlc of 3 keeps bytes 0 to 2 and zeroes 3 to 7; a remote frame keeps its dlc but no byte.
    for (int i = 0; i < 8; ++i)
        if (frame.remote() || i >= frame.dlc)
            frame.data[i] = 0;
}

}  // namespace

int TransmitTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

int TransmitTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TransmitTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return QString(HEADERS[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags TransmitTableModel::flags(const QModelIndex& index) const
{
    // On, Period and Count can be changed in raw and signal rows alike. The other columns before
    // Period are closed for a signal row, as its message sets them, and setData() refuses them
    // again. Both tests rely on the column order.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == On)
        flags |= Qt::ItemIsUserCheckable;
    else if (index.column() == Period || index.column() == Count)
        flags |= Qt::ItemIsEditable;
    else if (index.column() < Period && index.isValid() && size_t(index.row()) < m_entries.size()
             && !m_entries[size_t(index.row())].row.signalRow)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant TransmitTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || size_t(index.row()) >= m_entries.size())
        return {};
    const Entry& entry = m_entries[size_t(index.row())];
    const TransmitRow& row = entry.row;
    if (role == Qt::CheckStateRole && index.column() == On)
        return row.enabled ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ForegroundRole && index.column() == Result && entry.last && *entry.last != SendVerdict::Accepted)
        return QColor(Qt::red);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    switch (index.column()) {
    case Identifier:
        return QString::fromStdString(identifierText(row.frame));
    case Format:
        return row.frame.extended() ? "ext" : "std";
    case Type:
        return row.frame.remote() ? "remote" : "data";
    case Dlc:
        return row.frame.dlc;
    case Data:
        return QString::fromStdString(dataText(row.frame));
    case Period:
        return row.periodMs == 0 ? QString("manual") : QString::number(row.periodMs);
    case Count:
        return row.count == 0 ? QString("endless") : QString::number(row.count);
    case Message:
        return row.signalRow ? QString::fromStdString(row.signalRow->message) : QString();
    case Sent:
        return QString::number(entry.accepted);
    case Result:
        return entry.last ? QString(verdictText(*entry.last)) : QString();
    case MeanPeriod:
        // A period needs two frames, so both figures stay blank until then.
        return entry.stats.sent > 1 ? milliseconds(entry.stats.meanPeriodUs) : QString();
    case Jitter:
        return entry.stats.sent > 1 ? milliseconds(entry.stats.jitterUs) : QString();
    default:
        return {};
    }
}

bool TransmitTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || size_t(index.row()) >= m_entries.size())
        return false;
    // The checks work on a copy; a refused value leaves the entry untouched.
    TransmitRow row = m_entries[size_t(index.row())].row;
    const QString text = value.toString().trimmed();
    bool ok = true;
    if (row.signalRow && index.column() > On && index.column() < Period)
        return false;  // the message and its signals decide these
    switch (index.column()) {
    case On:
        if (role != Qt::CheckStateRole)
            return false;
        row.enabled = value.toInt() == Qt::Checked;
        break;
    case Identifier: {
        QString digits = text;
        if (digits.startsWith("0x", Qt::CaseInsensitive))
            digits = digits.mid(2);
        const uint id = digits.toUInt(&ok, 16);
        ok = ok && id <= ID_MASK;
        if (ok) {
            // An identifier too large for the standard format, such as 18DAF110, switches the row
            // to extended. A smaller one leaves the format alone, since extended frames may use
            // small identifiers.
            row.frame.id = id;
            if (id > MAX_STANDARD_ID)
                row.frame.flags |= FRAME_EXTENDED;
        }
        break;
    }
    case Format:
        // Turning to std is refused while the identifier is too large for it; the identifier has
        // to be lowered first.
        ok = text == "std" || text == "ext";
        if (ok && text == "std" && row.frame.id > MAX_STANDARD_ID)
            ok = false;
        if (ok)
            row.frame.flags = uint8_t((row.frame.flags & ~FRAME_EXTENDED) | (text == "ext" ? FRAME_EXTENDED : 0));
        break;
    case Type:
        ok = text == "data" || text == "remote";
        if (ok)
            row.frame.flags = uint8_t((row.frame.flags & ~FRAME_REMOTE) | (text == "remote" ? FRAME_REMOTE : 0));
        break;
    case Dlc: {
        // Raising the dlc from 2 to 4 sends bytes 2 and 3 as 0, because tidy() cleared them.
        const uint dlc = text.toUInt(&ok);
        ok = ok && dlc <= MAX_DLC;
        if (ok)
            row.frame.dlc = uint8_t(dlc);
        break;
    }
    case Data: {
        CanFrame parsed;
        ok = parseDataText(text.toStdString(), parsed);
        if (ok) {
            std::copy(std::begin(parsed.data), std::end(parsed.data), std::begin(row.frame.data));
            // The dlc follows the bytes typed, and the row becomes a data frame; left remote,
            // tidy() below would clear those bytes.
            row.frame.dlc = parsed.dlc;
            row.frame.flags &= uint8_t(~FRAME_REMOTE);
        }
        break;
    }
    case Period:
        if (text.isEmpty() || text == "manual") {
            row.periodMs = 0;
        } else {
            // A typed 0 is refused: 0 stands for manual in the row and is set only by the word or
            // an empty cell. Count treats endless the same way.
            row.periodMs = text.toUInt(&ok);
            ok = ok && row.periodMs >= 1;
        }
        break;
    case Count:
        if (text.isEmpty() || text == "endless") {
            row.count = 0;
        } else {
            row.count = text.toULongLong(&ok);
            ok = ok && row.count >= 1;
        }
        break;
    default:
        return false;
    }
    if (!ok)
        return false;
    tidy(row.frame);
    m_entries[size_t(index.row())].row = row;
    // One edit can change several cells, as a long identifier also changes Format, so the whole
    // row is repainted. The row is stored first, so listeners read the new one.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), ColumnCount - 1));
    emit rowEdited(index.row());
    return true;
}

void TransmitTableModel::setRows(const std::vector<TransmitRow>& rows)
{
    beginResetModel();
    m_entries.clear();
    for (TransmitRow row : rows) {
        tidy(row.frame);
        // Keys go on counting across a reset, so the key of a row replaced here is not found
        // again.
        m_entries.push_back(Entry{m_nextKey++, row, 0, std::nullopt, {}});
    }
    endResetModel();
}

std::vector<TransmitRow> TransmitTableModel::rows() const
{
    std::vector<TransmitRow> rows;
    rows.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        rows.push_back(entry.row);
    return rows;
}

int TransmitTableModel::addRow(const TransmitRow& row, int at)
{
    // Positions outside the table are drawn in: -1 inserts at the front, a large one at the end;
    // the return value tells the position used.
    at = std::clamp(at, 0, int(m_entries.size()));
    beginInsertRows({}, at, at);
    Entry entry{m_nextKey++, row, 0, std::nullopt, {}};
    tidy(entry.row.frame);
    m_entries.insert(m_entries.begin() + at, entry);
    endInsertRows();
    return at;
}

void TransmitTableModel::removeRow(int at)
{
    if (at < 0 || size_t(at) >= m_entries.size())
        return;
    beginRemoveRows({}, at, at);
    m_entries.erase(m_entries.begin() + at);
    endRemoveRows();
}

void TransmitTableModel::setSignalRow(int at, const SignalRowSpec& spec, const CanFrame& frame)
{
    // The position must be an existing row, here and in the three methods that record sending;
    // check a rowOfKey() result for -1 first.
    TransmitRow& row = m_entries[size_t(at)].row;
    row.signalRow = spec;
    row.frame = frame;
    tidy(row.frame);
    emit dataChanged(index(at, 0), index(at, ColumnCount - 1));
    emit rowEdited(at);
}

int TransmitTableModel::rowOfKey(uint64_t key) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].key == key)
            return int(i);
    return -1;
}

void TransmitTableModel::recordVerdict(int at, SendVerdict verdict)
{
    Entry& entry = m_entries[size_t(at)];
    if (verdict == SendVerdict::Accepted)
        ++entry.accepted;
    entry.last = verdict;
    emit dataChanged(index(at, Sent), index(at, Result));
}

void TransmitTableModel::showSent(int at, const CanFrame& frame)
{
    TransmitRow& row = m_entries[size_t(at)].row;
    // Only signal rows take over the bytes sent, and unchanged bytes cause no repaint.
    if (!row.signalRow || std::equal(row.frame.data, row.frame.data + 8, frame.data))
        return;
    std::copy(std::begin(frame.data), std::end(frame.data), std::begin(row.frame.data));
    emit dataChanged(index(at, Data), index(at, Data));
}

void TransmitTableModel::setStats(int at, const PeriodicStats& stats)
{
    m_entries[size_t(at)].stats = stats;
    emit dataChanged(index(at, MeanPeriod), index(at, Jitter));
}
