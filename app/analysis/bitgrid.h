// The sniffer's records painted as rows of 64 bit cells: a cell lights when its bit
// changes and fades over a second; noise is greyed (or hidden), counters and checksums
// are tinted and named at the end of the row.
#pragma once

#include <QWidget>

#include <cstdint>
#include <vector>

class BitSniffer;

class BitGrid final : public QWidget {
    Q_OBJECT

public:
    explicit BitGrid(const BitSniffer& sniffer, QWidget* parent = nullptr);

    // Rows of identifiers whose every changing bit is noise (or a counter or checksum)
    // are left out when `hide` is set.
    void setHideQuiet(bool hide);
    // Takes the records as they stand at `nowMicros` and repaints.
    void refresh(uint64_t nowMicros);
    [[nodiscard]] int rowCount() const { return static_cast<int>(m_rows.size()); }

    [[nodiscard]] QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    [[nodiscard]] int cell() const;
    [[nodiscard]] int idWidth() const;

    const BitSniffer& m_sniffer;
    std::vector<uint32_t> m_rows;  // record indexes, by identifier
    uint64_t m_now = 0;
    bool m_hideQuiet = false;
};
