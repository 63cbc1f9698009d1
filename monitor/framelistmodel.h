// The frame list as a table model: rows are stored compact, texts made on demand.
#pragma once

#include "monitor/framestore.h"
#include "monitor/previousidindex.h"
#include "monitor/timetext.h"

#include <QAbstractTableModel>

#include <climits>
#include <vector>

class FrameListModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    // Qt counts rows in int: beyond INT_MAX rows (28 hours at the bus limit) frames are
    // counted, not listed.
    explicit FrameListModel(QObject* parent = nullptr, size_t maxRows = INT_MAX);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;

    // One insert notification for the whole batch: a receive tick may bring thousands.
    void appendRows(const FrameRow* rows, size_t count);
    void clear();

    [[nodiscard]] const FrameRow& frameRow(size_t row) const { return m_rows[row]; }
    [[nodiscard]] size_t frameCount() const { return m_listed; }
    [[nodiscard]] const FrameStore& store() const { return m_rows; }
    [[nodiscard]] FrameStore& store() { return m_rows; }
    // Frames that arrived but are not listed: the store full, or the row limit reached;
    // where they belong is in store().notKeptRuns().
    [[nodiscard]] uint64_t droppedRows() const { return m_rows.droppedRows(); }

    // The name of a remote bench the rows mark by number (FrameRow::bench); the first
    // brings the Bench column. The same name keeps its number; 0 when the table is full.
    unsigned addBench(const QString& name);
    // "Local" for 0, the bench's name else.
    [[nodiscard]] QString benchName(unsigned index) const;
    [[nodiscard]] bool hasBenches() const { return !m_benches.empty(); }

    // What the time column shows; the export is not affected.
    void setTimeMode(TimeMode mode);
    [[nodiscard]] TimeMode timeMode() const { return m_timeMode; }

private:
    FrameStore m_rows;
    size_t m_maxRows;
    size_t m_listed = 0;  // rows the views were told of
    PreviousIdIndex m_sameId;
    std::vector<QString> m_benches;  // index 1 first
    TimeMode m_timeMode = TimeMode::AdapterStamp;
};
