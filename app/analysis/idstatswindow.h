// Companion window: one row per identifier on the bus, refreshed ten times a second
// while it is shown.
#pragma once

#include "app/tools/toolwindow.h"

#include <QBasicTimer>

#include <functional>

class IdStatistics;
class IdStatsModel;
class QLabel;
class QSpinBox;
class QTableView;
class ValueLabel;

class IdStatsWindow final : public ToolWindow {
    Q_OBJECT

public:
    static constexpr int REFRESH_MS = 100;
    static constexpr int DEFAULT_FADE_SECONDS = 5;

    IdStatsWindow(const IdStatistics& stats, QWidget* parent);

    void refresh();
    // Asked at each refresh: whether the frames carry their receive tick's time. The
    // window then shows the mean period only and says why.
    void setTickTimes(std::function<bool()> tickTimes) { m_tickTimes = std::move(tickTimes); }

    [[nodiscard]] IdStatsModel* model() const { return m_model; }
    [[nodiscard]] QTableView* table() const { return m_table; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    IdStatsModel* m_model;
    QTableView* m_table;
    QSpinBox* m_fade;
    ValueLabel* m_summary;
    ValueLabel* m_tickNote;
    QBasicTimer m_timer;
    std::function<bool()> m_tickTimes;
};
