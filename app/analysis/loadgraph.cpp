/*
 * Draws a series of load values in percent as a filled line over a percent grid. setLoads stores
 * the series, renews the accessible description and requests a repaint; paintEvent later draws
 * from the stored values alone. An empty series means that the bit rate is unknown: the grid stays
 * and a text replaces the line.
 */
#include "app/analysis/loadgraph.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <utility>

namespace {

constexpr int GRID_STEPS = 4;  // lines at 25 % steps
const QColor LINE(32, 112, 200);
const QColor FILL(32, 112, 200, 60);

} // namespace

LoadGraph::LoadGraph(QWidget* parent)
    : QWidget(parent)
{
    setObjectName("loadGraph");
    setAccessibleName("Bus load graph");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void LoadGraph::setLoads(std::vector<double> loads)
{
    m_loads = std::move(loads);
    if (m_loads.empty()) {
        setAccessibleDescription("Bus load unknown: no bit rate");
    } else {
        // max_element returns the end iterator for an empty series, so this dereference relies on
        // the empty case being handled above.
        const double peak = *std::max_element(m_loads.begin(), m_loads.end());
        // One value stands for one second, so 300 values read as 5 minutes; the integer division
        // drops a started minute.
        setAccessibleDescription(QString("Bus load per second over the last %1 minutes, now %2 %, highest %3 %")
                                     .arg(m_loads.size() / 60)
                                     .arg(m_loads.back(), 0, 'f', 1)
                                     .arg(peak, 0, 'f', 1));
    }
    update();
}

QSize LoadGraph::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 60, fontMetrics().height() * 9};
}

QSize LoadGraph::minimumSizeHint() const
{
    return {fontMetrics().horizontalAdvance(QLatin1Char('0')) * 20, fontMetrics().height() * 5};
}

void LoadGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    painter.fillRect(rect(), colors.color(QPalette::Base));

    const QFontMetrics metrics = fontMetrics();
    const int labelWidth = metrics.horizontalAdvance(QStringLiteral("100 %")) + 6;
    // Half a text line above leaves room for the 100 % label, one line below for the time labels.
    // With a 400 by 180 widget, labelWidth 40 and text height 16, the plot spans x 40 to 396 and y
    // 8 to 162.
    const QRectF plot(labelWidth, metrics.height() / 2.0, width() - labelWidth - 4,
                      height() - metrics.height() * 1.5 - 2);
    if (plot.width() < 4 || plot.height() < 4)
        return;

    painter.setPen(QPen(colors.color(QPalette::Mid), 1, Qt::DotLine));
    for (int step = 0; step <= GRID_STEPS; ++step) {
        // Widget y grows downwards, so heights are subtracted from the bottom: in a plot 154 high,
        // step 1 (25 %) lies 38.5 above it.
        const double y = plot.bottom() - plot.height() * step / GRID_STEPS;
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(colors.color(QPalette::Text));
        painter.drawText(QRectF(0, y - metrics.height() / 2.0, labelWidth - 4, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString("%1 %").arg(100 * step / GRID_STEPS));
        // The label changed the pen, so the dotted one is set again for the next grid line.
        painter.setPen(QPen(colors.color(QPalette::Mid), 1, Qt::DotLine));
    }
    painter.setPen(colors.color(QPalette::Text));
    if (m_loads.empty()) {
        painter.drawText(plot, Qt::AlignCenter, "Bit rate unknown: no load to show");
        return;
    }
    const int minutes = static_cast<int>(m_loads.size() / 60);
    painter.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), metrics.height()),
                     Qt::AlignLeft | Qt::AlignTop, QString("-%1 min").arg(minutes));
    painter.drawText(QRectF(plot.left(), plot.bottom() + 2, plot.width(), metrics.height()),
                     Qt::AlignRight | Qt::AlignTop, "now");

    const size_t count = m_loads.size();
    // The first value lands on the left edge and the last on the right, with count - 1 gaps
    // between; a single value would divide by zero.
    const double stepX = count > 1 ? plot.width() / double(count - 1) : 0.0;
    QPainterPath line;
    for (size_t i = 0; i < count; ++i) {
        const double load = std::clamp(m_loads[i], 0.0, 100.0);
        const QPointF point(plot.left() + stepX * double(i), plot.bottom() - plot.height() * load / 100.0);
        if (i == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
    }
    // The filled area is the line closed along the bottom edge; the line itself is kept apart so
    // that its stroke doesn't run around the area.
    QPainterPath area = line;
    area.lineTo(plot.right(), plot.bottom());
    area.lineTo(plot.left(), plot.bottom());
    area.closeSubpath();
    painter.fillPath(area, FILL);
    painter.setPen(QPen(LINE, 1.5));
    painter.drawPath(line);
}
