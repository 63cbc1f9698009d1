/*
 * Draws one row per sniffed identifier, with a cell for each payload bit coloured by what the
 * sniffer has learnt about it. refresh() chooses and sorts the rows, stores the time and resizes
 * the widget; painting then uses that stored time, so fading advances only with further refreshes.
 * The rows are indices into the sniffer's records, not copies, so the sniffer must outlive the
 * grid, and if its records shrink a refresh must come before the next paint.
 */
#include "app/analysis/bitgrid.h"

#include "analysis/bitsniffer.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QColor LIT(255, 140, 0);
const QColor NOISE(200, 200, 200);
const QColor COUNTER(170, 200, 255);
const QColor CHECKSUM(215, 180, 255);

} // namespace

BitGrid::BitGrid(const BitSniffer& sniffer, QWidget* parent) : QWidget(parent), m_sniffer(sniffer)
{
    setObjectName("bitGrid");
    setAccessibleName("Payload bits by identifier");
    setAccessibleDescription("Bits light up when they change and fade within a second; "
                             "noise is grey, counters blue, checksums violet");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void BitGrid::setHideQuiet(bool hide)
{
    m_hideQuiet = hide;
    // Reuses the last time, so switching the filter does not make the lit bits fade further.
    refresh(m_now);
}

void BitGrid::refresh(uint64_t nowMicros)
{
    m_now = nowMicros;
    const auto& records = m_sniffer.records();
    m_rows.clear();
    for (uint32_t i = 0; i < records.size(); ++i) {
        const SniffedId& r = records[i];
        // Quiet means that no bit changed apart from noise, counters and checksums. With changed
        // 0xFF, noise 0x0F and pattern bits 0xF0 nothing is left, and the row is hidden.
        if (m_hideQuiet && (r.changed & ~r.noise & ~r.patterns.patternBits()) == 0)
            continue;
        m_rows.push_back(i);
    }
    // Standard identifiers come before extended ones, then by number, with received before
    // outgoing for the same number. The order does not depend on when an identifier was first
    // seen.
    std::sort(m_rows.begin(), m_rows.end(), [&records](uint32_t a, uint32_t b) {
        const SniffedId& x = records[a];
        const SniffedId& y = records[b];
        if (x.extended != y.extended)
            return !x.extended;
        return x.id != y.id ? x.id < y.id : x.outgoing < y.outgoing;
    });
    updateGeometry();
    resize(sizeHint());
    update();
}

int BitGrid::cell() const
{
    return fontMetrics().height() + 2;
}

int BitGrid::idWidth() const
{
    return fontMetrics().horizontalAdvance(QStringLiteral("00000000 out ")) + 8;
}

QSize BitGrid::sizeHint() const
{
    const int c = cell();
    // 64 cells, the seven 4-pixel gaps between eight bytes, and room for a long pattern label. An
    // empty grid still gets the height of one row.
    return {idWidth() + 64 * c + 7 * 4 + fontMetrics().horizontalAdvance(QStringLiteral("counter 0-3, CRC-8 (0x1D) 56-63")) + 16,
            std::max(1, rowCount()) * (c + 2) + c + 4};
}

void BitGrid::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const auto& records = m_sniffer.records();
    const int c = cell();
    const int left = idWidth();
    // With c = 20, bit 7 sits at `left`, bit 0 at left + 140, and bit 8 at left + 164 + 140 = left
    // + 304.
    const auto cellX = [left, c](int bit) {
        // Bytes left to right, each byte's most significant bit first, as hex reads.
        const int byte = bit / 8;
        return left + byte * (8 * c + 4) + (7 - bit % 8) * c;
    };
    p.setPen(palette().color(QPalette::Text));
    for (int byte = 0; byte < 8; ++byte)
        p.drawText(QRect(cellX(byte * 8 + 7), 0, 8 * c, c), Qt::AlignCenter, QStringLiteral("byte %1").arg(byte));

    // Inverts the row position below to skip rows above the exposed area. With c = 18 rows start
    // at 20, 40, 60 and so on, so a top of 100 gives 82 / 20 = 4, the row starting at 100.
    const int first = std::max(0, (event->rect().top() - c) / (c + 2));
    for (int row = first; row < rowCount(); ++row) {
        const int y = c + 2 + row * (c + 2);
        if (y > event->rect().bottom())
            break;
        const SniffedId& r = records[m_rows[size_t(row)]];
        p.setPen(palette().color(QPalette::Text));
        const QString id = QString::asprintf(r.extended ? "%08X" : "%03X", unsigned(r.id)) + (r.outgoing ? " out" : "");
        p.drawText(QRect(4, y, left - 4, c), Qt::AlignVCenter | Qt::AlignLeft, id);

        const std::vector<PayloadPattern> patterns = r.patterns.patterns();
        uint64_t counterBits = 0;
        uint64_t checksumBits = 0;
        QStringList labels;
        for (const PayloadPattern& pattern : patterns) {
            // A 4-bit pattern at bit 8 gives 0xF shifted to 0xF00. The length must stay below 64,
            // as a shift by the full width is undefined.
            const uint64_t bits = ((uint64_t{1} << pattern.length) - 1) << pattern.firstBit;
            (pattern.kind == PatternKind::Counter ? counterBits : checksumBits) |= bits;
            labels << QStringLiteral("%1 %2-%3").arg(patternName(pattern)).arg(pattern.firstBit)
                          .arg(pattern.firstBit + pattern.length - 1);
        }
        for (int bit = 0; bit < 8 * r.dlc; ++bit) {
            // An outline is drawn one pixel beyond its rectangle's size, so c - 1 lets
            // neighbouring boxes meet without overlapping.
            const QRect box(cellX(bit), y, c - 1, c - 1);
            const uint64_t mask = uint64_t{1} << bit;
            QColor fill = palette().color(QPalette::Base);
            // The first match wins: a bit that is noise stays grey even inside a counter or
            // checksum.
            if (r.noise & mask)
                fill = NOISE;
            else if (counterBits & mask)
                fill = COUNTER;
            else if (checksumBits & mask)
                fill = CHECKSUM;
            // Counter and checksum bits never glow, so their steady changes do not draw the eye
            // from real signals.
            const double glow = (counterBits | checksumBits) & mask ? 0 : BitSniffer::glow(r, bit, m_now);
            if (glow > 0) {
                const double keep = 1 - glow;
                // Mixes orange over the fill by the glow: at 0.5 over noise grey, green becomes 70
                // + 100 = 170 and blue 0 + 100 = 100.
                fill = QColor::fromRgbF(float(LIT.redF() * glow + fill.redF() * keep),
                                        float(LIT.greenF() * glow + fill.greenF() * keep),
                                        float(LIT.blueF() * glow + fill.blueF() * keep));
            }
            p.fillRect(box, fill);
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(box);
            p.setPen(palette().color(QPalette::Text));
            p.drawText(box, Qt::AlignCenter, r.bit(bit) ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // Bit 56 is the rightmost cell of a full payload, so labels line up in one column even
        // beside shorter frames.
        p.drawText(QRect(cellX(56) + c + 8, y, width(), c), Qt::AlignVCenter | Qt::AlignLeft, labels.join(", "));
    }
}
