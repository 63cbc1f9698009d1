// The transmit table's rows as the window shows and edits them, with what each row has
// done so far. A message row's identifier, format, type, length and data come from its
// message and signals, so only the signal editor changes them. Rows keep a key of their own, so verdicts find them after edits and moves.
#pragma once

#include "sending/periodicscheduler.h"
#include "sending/sendverdict.h"
#include "sending/transmitrow.h"

#include <QAbstractTableModel>

#include <optional>
#include <vector>

class TransmitTableModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { On, Identifier, Format, Type, Dlc, Data, Period, Count, Message, Sent, Result, MeanPeriod, Jitter, ColumnCount };

    struct Entry {
        uint64_t key = 0;
        TransmitRow row;
        uint64_t accepted = 0;
        std::optional<SendVerdict> last;
        PeriodicStats stats;
    };

    using QAbstractTableModel::QAbstractTableModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void setRows(const std::vector<TransmitRow>& rows);
    [[nodiscard]] std::vector<TransmitRow> rows() const;
    int addRow(const TransmitRow& row, int at);
    void removeRow(int at);
    // A message row's signals changed: its spec and the frame they make now.
    void setSignalRow(int at, const SignalRowSpec& spec, const CanFrame& frame);

    [[nodiscard]] const Entry& entry(int at) const { return m_entries[size_t(at)]; }
    [[nodiscard]] int rowOfKey(uint64_t key) const;
    void recordVerdict(int at, SendVerdict verdict);
    // A message row's frame went out: its Data shows the bytes its signals last made.
    void showSent(int at, const CanFrame& frame);
    void setStats(int at, const PeriodicStats& stats);

signals:
    // A row's frame, period, count or enabled box changed by an edit.
    void rowEdited(int row);

private:
    std::vector<Entry> m_entries;
    uint64_t m_nextKey = 1;
};
