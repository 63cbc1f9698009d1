// Collects what a reader gives, and describes rows in one line for comparisons.
#pragma once

#include "formats/readresult.h"

#include <QString>
#include <QStringList>

#include <vector>

// Gathers the rows a reader hands over and turns them into text a test can compare. RowCollector
// copies each batch onto the end of its vector, so order is kept across batches, and returns true
// each time. describeAll then gives one line per row.
class RowCollector final : public RowSink {
public:
    bool takeRows(std::span<const FrameRow> batch, uint64_t) override
    {
        rows.insert(rows.end(), batch.begin(), batch.end());
        return true;
    }
    std::vector<FrameRow> rows;
};

// "123 ER 3 112233 Tx 1700000000.000001": what every format keeps of a row.
inline QString describe(const FrameRow& row)
{
    QString data;
    // A remote frame's bytes are left out whatever its length, so a remote row of length 8 shows
    // "-".
    for (int i = 0; i < row.dlc && !row.remote(); ++i)
        data += QString::asprintf("%02X", row.data[i]);
    return QString::asprintf("%X %c%c %d %s %s %llu.%06llu", row.id, row.extended() ? 'E' : 'S',
                             row.remote() ? 'R' : '-', row.dlc, data.isEmpty() ? "-" : qPrintable(data),
                             row.outgoing ? "Tx" : "Rx", static_cast<unsigned long long>(row.hostMicros / 1'000'000),
                             static_cast<unsigned long long>(row.hostMicros % 1'000'000));
}

inline QStringList describeAll(const std::vector<FrameRow>& rows)
{
    QStringList lines;
    for (const FrameRow& row : rows)
        lines << describe(row);
    return lines;
}
