// A sorted set of identifiers shown as "%08X": the known list and the filter list.
#pragma once

#include <QAbstractListModel>
#include <QString>

#include <cstdint>
#include <unordered_set>
#include <vector>

class IdListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    explicit IdListModel(const QString& title, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation,
                                      int role = Qt::DisplayRole) const override;

    // Asked for every frame handed in, so a hash lookup rather than a search of the rows.
    [[nodiscard]] bool contains(uint32_t id) const { return m_lookup.count(id) != 0; }
    // Inserts at the sorted position; false when the identifier is already listed.
    bool insert(uint32_t id);
    // Takes the identifier in at once but lists it only at the next showRecorded(), so a
    // receive tick bringing thousands of new identifiers moves the list once, not per id.
    bool record(uint32_t id);
    void showRecorded();
    void removeIds(const std::vector<uint32_t>& ids);

    // The identifiers of the given rows, in list order, each once.
    [[nodiscard]] std::vector<uint32_t> idsAt(const QModelIndexList& indexes) const;
    [[nodiscard]] uint32_t idAt(int row) const { return m_ids[static_cast<size_t>(row)]; }
    [[nodiscard]] const std::vector<uint32_t>& ids() const { return m_ids; }
    [[nodiscard]] bool isEmpty() const { return m_ids.empty(); }
    [[nodiscard]] int size() const { return static_cast<int>(m_ids.size()); }

private:
    QString m_title;
    std::vector<uint32_t> m_ids;  // ascending: "%08X" text order is numeric order
    std::unordered_set<uint32_t> m_lookup;  // listed and recorded
    std::vector<uint32_t> m_recorded;       // taken in, not listed yet
};
