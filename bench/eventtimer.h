// Times how long a widget takes over one kind of event while the real event loop
// runs: it delivers those events itself, from an event filter, between two clock
// readings. The soak uses it for the receive timer's ticks and the window's repaints.
#pragma once

#include "bench/samples.h"

#include <QEvent>
#include <QObject>

class EventTimer final : public QObject {
public:
    EventTimer(QObject* watched, QEvent::Type type)
        : QObject(watched)
        , m_type(type)
    {
        watched->installEventFilter(this);
    }

    [[nodiscard]] const Samples& millis() const { return m_millis; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != m_type || m_inside)
            return false;
        m_inside = true;
        Stopwatch watch;
        watched->event(event);
        m_millis.add(watch.ms());
        m_inside = false;
        return true;
    }

private:
    QEvent::Type m_type;
    Samples m_millis;
    bool m_inside = false;
};
