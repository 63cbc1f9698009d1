/*
 * Produces the text of the time column for one row. The mode picks the adapter's stamp, the host
 * clock or a difference between two rows' host times, and the differences share one formatter that
 * never goes below zero.
 */
#include "monitor/timetext.h"

#include "monitor/previousidindex.h"
#include "monitor/rowtext.h"

#include <QDateTime>

// Indexed by the TimeMode value, so a new mode needs its entry at the same position here and in
// the headers, and TIME_MODES raised.
const std::array<const char*, TIME_MODES> TIME_MODE_NAMES{
    "Adapter time stamp", "Host time of day", "Time since the first row", "Delta to the previous row",
    "Delta to the previous frame of the same ID"};
const std::array<const char*, TIME_MODES> TIME_MODE_HEADERS{"Time Stamp", "Time of Day", "Since First", "Delta",
                                                           "Delta ID"};

QString timeOfDayText(uint64_t micros)
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(micros / 1000));
    return time.toString(QStringLiteral("HH:mm:ss.")) +
           QStringLiteral("%1").arg(micros % 1'000'000, 6, 10, QLatin1Char('0'));
}

QString secondsText(uint64_t micros)
{
    // The fraction is padded to six digits: 5000042 becomes 5.000042, not 5.42.
    return QStringLiteral("%1.%2").arg(micros / 1'000'000).arg(micros % 1'000'000, 6, 10, QLatin1Char('0'));
}

namespace {

QString delta(uint64_t later, uint64_t earlier)
{
    // The times are unsigned, so without the test a row stamped earlier than its reference would
    // wrap to a huge number.
    return secondsText(later > earlier ? later - earlier : 0);
}

} // namespace

QString timeCellText(TimeMode mode, const FrameStore& store, size_t row, const PreviousIdIndex& sameId)
{
    // The row must be below the store's size, which also makes store[0] valid further down.
    const FrameRow& frame = store[row];
    switch (mode) {
    case TimeMode::AdapterStamp: {
        CellBuffer buf;
        const std::string_view text = cellText(frame, COL_STAMP, buf);
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    }
    case TimeMode::HostTime:
        return timeOfDayText(frame.hostMicros);
    case TimeMode::SinceFirst:
        // The first row measures against itself and shows 0.000000 rather than an empty cell.
        return delta(frame.hostMicros, store[0].hostMicros);
    case TimeMode::SincePrevious:
        return row > 0 ? delta(frame.hostMicros, store[row - 1].hostMicros) : QString();
    case TimeMode::SincePreviousSameId:
        // The index yields a row number in the store, or nothing when the identifier has not
        // occurred before.
        if (const auto previous = sameId.previous(store, row))
            return delta(frame.hostMicros, store[*previous].hostMicros);
        return {};
    }
    return {};
}
