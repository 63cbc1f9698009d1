// The transactions the log keeps, as a table: filtered, grown at the end as batches
// complete them, and trimmed at the front as the log lets old ones go.
#pragma once

#include "protocols/transactionfilter.h"

#include <QAbstractTableModel>

#include <deque>

class TransactionLog;
struct Transaction;

// "ISO-TP", "UDS", "OBD-II", "J1939", as the list shows them.
[[nodiscard]] QString protocolText(Protocol protocol);

class TransactionsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TIME, PROTOCOL, ADDRESSES, SERVICE, LENGTH, SUMMARY, DURATION, COLUMNS };

    explicit TransactionsModel(const TransactionLog& log, QObject* parent = nullptr);

    void setFilter(TransactionFilter filter);
    [[nodiscard]] const TransactionFilter& filter() const { return m_filter; }
    // The log changed: `added` at its end, `droppedFront` let go from its front.
    void logChanged(size_t added, size_t droppedFront);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;

    [[nodiscard]] const Transaction& transactionAt(int row) const;
    // The log's index of a row, for its texts.
    [[nodiscard]] size_t logIndex(int row) const { return size_t(m_rows[size_t(row)] - m_base); }

private:
    void rebuild();

    const TransactionLog& m_log;
    TransactionFilter m_filter;
    // Rows as positions counted since the log's last clear; the log's index 0 is m_base.
    std::deque<uint64_t> m_rows;
    uint64_t m_base = 0;
    uint64_t m_generation = 0;
};
