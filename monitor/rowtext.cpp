/*
 * Formats single cells of a frame row into a caller's buffer without allocating, and builds the
 * QString texts for identifiers and host times. The data cell has its own helper because its form
 * depends on the row's flags.
 */
#include "monitor/rowtext.h"

#include "protocol/charwriter.h"

#include <QDateTime>

namespace {

// Writes hex pairs, each followed by a space, or the raw characters of an ascii row. A remote
// frame gives an empty cell whatever its dlc says.
char* putData(const FrameRow& row, char* out)
{
    if (row.remote())
        return out;
    for (uint8_t i = 0; i < row.dlc; ++i) {
        const uint8_t byte = row.data[i];
        if (!row.ascii) {
            out = putHex(out, byte, 2);
            *out++ = ' ';
        } else if (byte != 0) {
            // A zero byte ends a C string, so it adds nothing to the text.
            *out++ = static_cast<char>(byte);
        }
    }
    return out;
}

} // namespace

std::string_view cellText(const FrameRow& row, int column, CellBuffer& buf)
{
    char* const begin = buf.text;
    char* end = begin;
    switch (column) {
    case COL_IO:
        // These views refer to literals and leave the buffer untouched; the other columns' views
        // hold only until the buffer is reused.
        return row.outgoing ? "Out" : "In";
    case COL_FLAGS:
        buf.text[0] = row.extended() ? 'E' : 'S';
        buf.text[1] = row.remote() ? 'R' : ' ';
        end = begin + 2;
        break;
    case COL_ID:
        end = putHex(begin, row.id, 8);
        break;
    case COL_LEN:
        end = putDecimal(begin, row.dlc);
        break;
    case COL_DATA:
        end = putData(row, begin);
        break;
    case COL_STAMP:
        end = putHex(begin, row.stamp, 4);
        break;
    default:
        break;
    }
    return {begin, static_cast<size_t>(end - begin)};
}

QString identifierText(uint32_t id)
{
    // Exactly eight digits with no terminator, hence the explicit length below.
    char text[8];
    putHex(text, id, 8);
    return QString::fromLatin1(text, 8);
}

QString hostTimeText(uint64_t micros)
{
    const auto millis = static_cast<qint64>(micros / 1000);
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(millis);
    // QDateTime keeps only milliseconds, so all six fraction digits come from micros: a remainder
    // of 42 is shown as 000042.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")) +
           QStringLiteral("%1").arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}
