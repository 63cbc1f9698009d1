// Companion window: every identifier's payload bit by bit, changes lit and fading,
// noise learnt on request and hidden, counters and checksums named. It sniffs only
// while it exists, so nobody pays for it unopened.
#pragma once

#include "analysis/bitsniffer.h"
#include "app/tools/toolwindow.h"

#include <QBasicTimer>
#include <QElapsedTimer>

class BitGrid;
class CapturePipeline;
class QCheckBox;
class ValueLabel;
class QSpinBox;

class BitSnifferWindow final : public ToolWindow {
    Q_OBJECT

public:
    static constexpr int REFRESH_MS = 100;

    BitSnifferWindow(CapturePipeline& capture, QWidget* owner);
    ~BitSnifferWindow() override;

    [[nodiscard]] const BitSniffer& sniffer() const { return m_sniffer; }
    [[nodiscard]] BitGrid* grid() const { return m_grid; }
    void refresh();
    // The newest frame's host time plus the time since it was first seen here: live
    // or from a file, bits fade a second after their change.
    [[nodiscard]] uint64_t nowMicros();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void markNoise();

    CapturePipeline& m_capture;
    BitSniffer m_sniffer;
    BitGrid* m_grid;
    QSpinBox* m_noiseSeconds;
    QCheckBox* m_hideQuiet;
    ValueLabel* m_status;
    QBasicTimer m_timer;
    QElapsedTimer m_sinceNewest;
    uint64_t m_newest = 0;
};
