// The per-identifier records as a sortable table; refreshed by the window at most
// ten times a second, never per frame.
#pragma once

#include "capture/idstatistics.h"

#include <QAbstractTableModel>

#include <vector>

class IdStatsModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { DIRECTION, IDENTIFIER, DLC, DATA, COUNT, RATE, PERIOD, PERIOD_MIN, PERIOD_MAX, JITTER, AGE, COLUMNS };
    // Data cells also give a bit mask of the bytes changed within the last second.
    static constexpr int ChangedBytesRole = Qt::UserRole + 1;

    explicit IdStatsModel(const IdStatistics& stats, QObject* parent = nullptr);

    // Takes in new identifiers, re-sorts and repaints, as of nowMicros.
    void refresh(uint64_t nowMicros);
    // Rows not seen for longer than this are drawn faded; 0 never fades.
    void setFadeAfter(uint64_t micros) { m_fadeAfter = micros; }
    // Frames carry their receive tick's time, not their own: a period is then right only
    // on average, so minimum, maximum and jitter are left empty.
    void setTickTimes(bool tickTimes);
    [[nodiscard]] bool tickTimes() const { return m_tickTimes; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order) override;

    [[nodiscard]] const IdRecord& recordAt(int row) const { return m_stats.records()[m_order[size_t(row)]]; }

private:
    void sortRows();
    [[nodiscard]] bool faded(const IdRecord& record) const;

    const IdStatistics& m_stats;
    std::vector<uint32_t> m_order;  // record index of each row
    uint64_t m_generation = 0;
    uint64_t m_now = 0;
    uint64_t m_fadeAfter = 0;
    bool m_tickTimes = false;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
