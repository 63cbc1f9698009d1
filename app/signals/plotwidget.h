// Draws the plot channels over time with QPainter. Each channel is reduced to one
// minimum/maximum per pixel column first, so a redraw costs one pass over the
// points in view and a few thousand line segments, however many points there are.
// The wheel zooms time (with Shift the value axis), dragging pans, Home fits all.
#pragma once

#include <QWidget>

#include <vector>

struct PlotChannel;

class PlotWidget final : public QWidget {
    Q_OBJECT

public:
    explicit PlotWidget(QWidget* parent = nullptr);

    // The channels stay owned by the caller; call update() when they change.
    void setChannels(const std::vector<PlotChannel>* channels);

    // Shows the last `span` seconds up to the newest point as points arrive.
    void setFollowing(bool follow);
    [[nodiscard]] bool following() const { return m_follow; }
    void setLatest(double seconds);
    // Time and value ranges that hold every point.
    void fitAll();
    void setTimeRange(double x0, double x1);
    // What the widget shows while no channel is plotted.
    [[nodiscard]] static QString emptyText() { return QStringLiteral("Tick a signal to plot it"); }

signals:
    void followingChanged(bool following);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] QRect plotArea() const;
    void zoomTime(double factor, double anchor);
    void panTime(double seconds);
    void stopFollowing();

    const std::vector<PlotChannel>* m_channels = nullptr;
    double m_x0 = 0;
    double m_x1 = 10;
    double m_latest = 0;
    bool m_follow = true;
    bool m_autoY = true;
    double m_y0 = 0;
    double m_y1 = 1;
    QPoint m_dragStart;
    double m_dragX0 = 0;
    double m_dragY0 = 0;
    double m_dragY1 = 0;
    bool m_dragging = false;
};
