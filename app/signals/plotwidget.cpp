/*
 * Keeps a visible time range and value range for a set of borrowed channels and paints them as
 * curves with axes and a legend. Wheel, mouse and key handlers only change those ranges and ask
 * for a repaint; paintEvent does the reducing, the automatic value scaling and the drawing. Two
 * flags steer this: while following, each new latest time moves the range along, and while value
 * scaling is automatic, each paint that has channels recomputes it. Panning, dragging and fitting
 * end following, whereas zooming keeps it and pins the right edge.
 */
#include "app/signals/plotwidget.h"

#include "plots/plotfeed.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>
#include <limits>

namespace {

// Curves and legend both pick by channel index modulo 8, so they agree. Removing a channel moves
// the colours of those after it up by one.
const QColor COLORS[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                         QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                         QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};

// A round step that puts about `count` ticks over `span`.
double tickStep(double span, int count)
{
    // The callers' integer division gives a count of 0 on a small area, hence the floor of 1. The
    // span must be positive for the logarithm.
    const double raw = span / std::max(1, count);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double fraction = raw / magnitude;
    // Rounds to 1, 2, 5 or 10 times a power of ten. A span of 10 with count 8 gives raw 1.25, so
    // the step is 1; with count 3 raw is 3.33 and the step is 2.
    const double nice = fraction < 1.5 ? 1 : fraction < 3.5 ? 2 : fraction < 7.5 ? 5 : 10;
    return nice * magnitude;
}

} // namespace

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent)
{
    setObjectName("plot");
    setAccessibleName("Signal plot");
    setAccessibleDescription("Mouse wheel zooms the time axis, Shift and wheel the value axis, dragging pans, "
                             "Home fits everything, the arrow keys pan, plus and minus zoom.");
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 200);
    setAutoFillBackground(false);
}

void PlotWidget::setChannels(const std::vector<PlotChannel>* channels)
{
    m_channels = channels;
    update();
}

void PlotWidget::setFollowing(bool follow)
{
    // Ends the round trip with a check box wired both ways: its echo of followingChanged arrives
    // with the state already set.
    if (m_follow == follow)
        return;
    m_follow = follow;
    if (follow) {
        m_autoY = true;
        // Jumps to the newest point at once, using the time remembered while not following.
        setLatest(m_latest);
    }
    emit followingChanged(follow);
    update();
}

void PlotWidget::setLatest(double seconds)
{
    // Remembered even when not following, because fitAll and a later setFollowing need it.
    m_latest = seconds;
    if (m_follow) {
        const double span = m_x1 - m_x0;
        // Holds the range at its start until the data outgrows the span. With a span of 10, a
        // latest time of 4 shows 0 to 10, and 25 shows 15 to 25.
        m_x1 = std::max(seconds, span);
        m_x0 = m_x1 - span;
    }
    update();
}

void PlotWidget::stopFollowing()
{
    if (m_follow) {
        m_follow = false;
        emit followingChanged(false);
    }
}

void PlotWidget::fitAll()
{
    // Starts inverted so that the first channel with points sets both ends. Taking the first and
    // last x relies on each series being in time order.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    if (m_channels) {
        for (const PlotChannel& c : *m_channels) {
            if (!c.series.empty()) {
                lo = std::min(lo, c.series.x(0));
                hi = std::max(hi, c.series.x(c.series.size() - 1));
            }
        }
    }
    // Covers no points at all as well as points at a single time, either of which would leave a
    // range without width.
    if (!(hi > lo)) {
        lo = 0;
        hi = std::max(10.0, m_latest);
    }
    m_x0 = lo;
    m_x1 = hi;
    m_autoY = true;
    stopFollowing();
    update();
}

void PlotWidget::setTimeRange(double x0, double x1)
{
    // Written as a negation so that NaN is refused too.
    if (!(x1 > x0))
        return;
    m_x0 = x0;
    m_x1 = x1;
    stopFollowing();
    update();
}

QRect PlotWidget::plotArea() const
{
    // The margins hold the value labels on the left and one line of time labels below, which
    // paintEvent draws outside this rectangle.
    const int left = fontMetrics().horizontalAdvance("-0000000.0") + 12;
    const int bottom = fontMetrics().height() + 10;
    return rect().adjusted(left, 8, -12, -bottom);
}

void PlotWidget::zoomTime(double factor, double anchor)
{
    // Scales both sides around the anchor, which therefore stays at its pixel. Range 0 to 10 with
    // anchor 4 and factor 0.5 becomes 2 to 7, with 4 still 40% in.
    const double x0 = anchor - (anchor - m_x0) * factor;
    const double x1 = anchor + (m_x1 - anchor) * factor;
    // A zoom beyond these limits is dropped whole, leaving the range as it was.
    if (x1 - x0 < 1e-6 || x1 - x0 > 1e9)
        return;
    m_x0 = x0;
    m_x1 = x1;
    update();
}

void PlotWidget::panTime(double seconds)
{
    m_x0 += seconds;
    m_x1 += seconds;
    stopFollowing();
    update();
}

void PlotWidget::wheelEvent(QWheelEvent* event)
{
    const QRect area = plotArea();
    // Qt reports 120 units per wheel notch; finer devices send fractions of that, which the power
    // below handles smoothly.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0 || area.width() <= 0)
        return;
    // Two notches give 0.64, and one notch back gives 1.25, so zooming in and out cancel.
    const double factor = std::pow(0.8, steps);
    if (event->modifiers() & Qt::ShiftModifier) {
        // Pixels grow downwards while values grow upwards, so the top edge stands for m_y1.
        const double anchor = m_y1 - (event->position().y() - area.top()) / area.height() * (m_y1 - m_y0);
        m_y0 = anchor - (anchor - m_y0) * factor;
        m_y1 = anchor + (m_y1 - anchor) * factor;
        // Without this the next paint would overwrite the chosen value range.
        m_autoY = false;
        update();
    } else {
        const double anchor = m_x0 + (event->position().x() - area.left()) / area.width() * (m_x1 - m_x0);
        if (!m_follow)
            zoomTime(factor, anchor);
        else
            zoomTime(factor, m_x1);  // following keeps the newest point at the right edge
    }
    event->accept();
}

void PlotWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragging = true;
    m_dragStart = event->position().toPoint();
    // Ranges are captured at the press so that each move is worked out from the start, without
    // adding up rounding errors. A press alone leaves following on.
    m_dragX0 = m_x0;
    m_dragY0 = m_y0;
    m_dragY1 = m_y1;
}

void PlotWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QRect area = plotArea();
    if (!m_dragging || area.width() <= 0 || area.height() <= 0)
        return;
    const QPoint delta = event->position().toPoint() - m_dragStart;
    const double span = m_x1 - m_x0;
    stopFollowing();
    // The content moves with the pointer: at 500 pixels for 10 s, dragging 50 pixels right shows
    // times 1 s earlier.
    m_x0 = m_dragX0 - delta.x() * span / area.width();
    m_x1 = m_x0 + span;
    // A purely horizontal drag leaves automatic value scaling on.
    if (delta.y() != 0) {
        const double shift = delta.y() * (m_dragY1 - m_dragY0) / area.height();
        m_y0 = m_dragY0 + shift;
        m_y1 = m_dragY1 + shift;
        m_autoY = false;
    }
    update();
}

void PlotWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_dragging = false;
}

void PlotWidget::keyPressEvent(QKeyEvent* event)
{
    const double span = m_x1 - m_x0;
    switch (event->key()) {
    case Qt::Key_Home:
        fitAll();
        break;
    case Qt::Key_Left:
        panTime(-span / 10);
        break;
    case Qt::Key_Right:
        panTime(span / 10);
        break;
    case Qt::Key_Plus:
    // On many layouts plus is Shift and the equals key, so the unshifted key works as well.
    case Qt::Key_Equal:
        zoomTime(0.8, m_follow ? m_x1 : (m_x0 + m_x1) / 2);
        break;
    case Qt::Key_Minus:
        zoomTime(1.25, m_follow ? m_x1 : (m_x0 + m_x1) / 2);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void PlotWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    // Nothing to plot: a bare 0 to 1 axis would look like a signal stuck at 0.
    if (!m_channels || m_channels->empty()) {
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, emptyText());
        return;
    }
    const QRect area = plotArea();
    // Also guarantees a positive column count for the reduction and the scaling below.
    if (area.width() <= 2 || area.height() <= 2)
        return;

    const int columns = area.width();
    std::vector<Decimated> reduced;
    if (m_channels) {
        reduced.reserve(m_channels->size());
        for (const PlotChannel& c : *m_channels)
            reduced.push_back(decimate(c.series, m_x0, m_x1, columns));
    }
    // Fits only what lies in the visible time range, so the value axis adapts when panning. The
    // result is stored in the members, where a later wheel zoom or drag picks it up.
    if (m_autoY) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (const Decimated& d : reduced) {
            for (const PlotColumn& c : d.columns) {
                if (c.filled) {
                    lo = std::min(lo, c.min);
                    hi = std::max(hi, c.max);
                }
            }
        }
        // No filled column left the limits infinite.
        if (!std::isfinite(lo)) {
            lo = 0;
            hi = 1;
        }
        // A flat signal would make toY divide by zero. A constant 5 becomes 4.5 to 5.5, then 4.45
        // to 5.55 with the margin.
        if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) {
            lo -= 0.5;
            hi += 0.5;
        }
        const double margin = (hi - lo) * 0.05;
        m_y0 = lo - margin;
        m_y1 = hi + margin;
    }

    // Axes and grid.
    const QColor text = palette().color(QPalette::Text);
    QColor grid = palette().color(QPalette::Mid);
    grid.setAlpha(90);
    p.setPen(text);
    p.drawRect(area.adjusted(0, 0, -1, -1));
    const auto toX = [&](double x) { return area.left() + (x - m_x0) / (m_x1 - m_x0) * area.width(); };
    const auto toY = [&](double y) { return area.bottom() - (y - m_y0) / (m_y1 - m_y0) * area.height(); };
    const double xStep = tickStep(m_x1 - m_x0, area.width() / 90);
    // Starts at the first multiple of the step inside the range: 3.2 with step 1 begins at 4, so
    // ticks stay on round values while panning.
    for (double x = std::ceil(m_x0 / xStep) * xStep; x <= m_x1; x += xStep) {
        const double px = toX(x);
        p.setPen(grid);
        p.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        p.setPen(text);
        p.drawText(QRectF(px - 50, area.bottom() + 2, 100, fontMetrics().height()), Qt::AlignHCenter,
                   QString::number(x, 'g', 8) + " s");
    }
    const double yStep = tickStep(m_y1 - m_y0, area.height() / 40);
    for (double y = std::ceil(m_y0 / yStep) * yStep; y <= m_y1; y += yStep) {
        const double py = toY(y);
        p.setPen(grid);
        p.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
        p.setPen(text);
        // Repeated adding can leave a tiny remainder where the tick should be zero; it is printed
        // as 0.
        p.drawText(QRectF(0, py - fontMetrics().height() / 2.0, area.left() - 6, fontMetrics().height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(std::fabs(y) < yStep / 1e6 ? 0.0 : y, 'g', 7));
    }

    // Curves: a vertical stroke per column and a joint to the next column.
    p.setClipRect(area);
    std::vector<QLineF> lines;
    for (size_t i = 0; i < reduced.size(); ++i) {
        const Decimated& d = reduced[i];
        lines.clear();
        // Starting from the point before and ending at the one after lets the curve run on to the
        // edges, where the clip cuts it.
        bool havePrevious = d.hasBefore;
        QPointF previous = havePrevious ? QPointF(toX(d.before.x), toY(d.before.y)) : QPointF();
        for (int c = 0; c < columns; ++c) {
            const PlotColumn& col = d.columns[static_cast<size_t>(c)];
            // The previous point is kept, so a gap is bridged by one straight line.
            if (!col.filled)
                continue;
            const double px = area.left() + c + 0.5;
            if (havePrevious)
                lines.emplace_back(previous, QPointF(px, toY(col.first)));
            // For a column with first 2, minimum 1, maximum 6 and last 3, the joint arrives at 2,
            // the stroke spans 1 to 6 and the next joint leaves from 3.
            if (col.max > col.min)
                lines.emplace_back(QPointF(px, toY(col.min)), QPointF(px, toY(col.max)));
            previous = QPointF(px, toY(col.last));
            havePrevious = true;
        }
        if (havePrevious && d.hasAfter)
            lines.emplace_back(previous, QPointF(toX(d.after.x), toY(d.after.y)));
        p.setPen(QPen(COLORS[i % std::size(COLORS)], 0));  // cosmetic: the fast raster path
        p.drawLines(lines.data(), static_cast<int>(lines.size()));
        // A lone point still shows.
        if (lines.empty() && havePrevious)
            p.drawEllipse(previous, 2, 2);
    }
    // A legend taller than the plot area is not cut off.
    p.setClipping(false);

    // Legend.
    if (m_channels) {
        int y = area.top() + 4;
        for (size_t i = 0; i < m_channels->size(); ++i) {
            const QString label = QString::fromStdString((*m_channels)[i].label);
            p.fillRect(QRect(area.left() + 8, y + 4, 14, 4), COLORS[i % std::size(COLORS)]);
            p.setPen(text);
            p.drawText(QPoint(area.left() + 28, y + fontMetrics().ascent() - 2), label);
            y += fontMetrics().height();
        }
    }
}
