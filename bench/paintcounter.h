// Counts the paint events a widget receives, so a timing that claims to include
// the repaint can show that one happened.
#pragma once

#include <QEvent>
#include <QObject>

class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QObject* watched) : QObject(watched) { watched->installEventFilter(this); }
    [[nodiscard]] int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_count;
        return QObject::eventFilter(watched, event);
    }

private:
    int m_count = 0;
};
