/*
 * Keeps the gaps in a frame list as runs of a row position and a count, and words a run for
 * display.
 */
#include "monitor/notkept.h"

#include <QLocale>

void addNotKept(std::vector<NotKeptRun>& runs, size_t listed, uint64_t count)
{
    if (count == 0)
        return;
    // The row count has not moved since the last run: 5 and then 3 frames lost after row 100
    // become one run of 8.
    if (!runs.empty() && runs.back().beforeRow == listed)
        runs.back().count += count;
    else
        runs.push_back({listed, count});
}

uint64_t notKeptTotal(const std::vector<NotKeptRun>& runs)
{
    uint64_t total = 0;
    for (const NotKeptRun& run : runs)
        total += run.count;
    return total;
}

QString notKeptText(const NotKeptRun& run)
{
    const QLocale english(QLocale::English);
    const QString frames = run.count == 1 ? QStringLiteral("1 frame") : english.toString(qulonglong(run.count)) + " frames";
    if (run.beforeRow == 0)
        return frames + " not kept before the first row";
    return QString("%1 not kept after row %2").arg(frames, english.toString(qulonglong(run.beforeRow)));
}
