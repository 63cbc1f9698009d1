// Companion window: frame rates, bus load with its peak and graph, and, when the
// operator asks for it, the controller's status polled once a second.
#pragma once

#include "app/tools/toolwindow.h"
#include "capture/controllerhealth.h"

#include <QBasicTimer>

#include <array>
#include <functional>

class BusStatistics;
class LoadGraph;
class QCheckBox;
class QLabel;
class ValueLabel;

class BusLoadWindow final : public ToolWindow {
    Q_OBJECT

public:
    static constexpr int REFRESH_MS = 250;
    static constexpr int POLL_MS = 1000;
    static constexpr size_t GRAPH_SECONDS = 300;

    // `poll` asks the controller for its status; false when no channel is open.
    BusLoadWindow(const BusStatistics& stats, std::function<bool()> poll, QWidget* parent);

    void refresh();
    // A status reply arrived (polled or asked for with the Status button).
    void statusReceived(uint8_t status, uint64_t atMicros);
    // The channel closed: the states no longer say anything.
    void channelClosed();

    [[nodiscard]] const ControllerHealth& health() const { return m_health; }
    [[nodiscard]] bool polling() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void setPolling(bool on);
    void showHealth();

    const BusStatistics& m_stats;
    std::function<bool()> m_poll;
    ControllerHealth m_health;
    ValueLabel* m_received;
    ValueLabel* m_sent;
    ValueLabel* m_load;
    ValueLabel* m_peak;
    ValueLabel* m_bitRate;
    LoadGraph* m_graph;
    QCheckBox* m_pollBox;
    ValueLabel* m_pollNote;
    std::array<ValueLabel*, ControllerHealth::STATES> m_states{};
    std::array<ValueLabel*, ControllerHealth::STATES> m_changed{};
    QBasicTimer m_refreshTimer;
    QBasicTimer m_pollTimer;
};
