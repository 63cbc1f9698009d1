// The analysis tools beside the main window: per-identifier statistics, bus load
// and health, frame-list time modes, find and copy. The dialog only creates this.
#pragma once

#include "capture/busstatistics.h"
#include "capture/idstatistics.h"

#include <QObject>

class BusLoadWindow;
class CZentaroDlg;
class FindWindow;
class FrameListView;
class IdStatsWindow;
class QPushButton;

class AnalysisTools final : public QObject {
    Q_OBJECT

public:
    explicit AnalysisTools(CZentaroDlg& dlg);
    ~AnalysisTools() override;

    [[nodiscard]] const BusStatistics& busStatistics() const { return m_busStats; }

    // Made on first use: windows nobody opens cost nothing.
    IdStatsWindow& identifierWindow();
    BusLoadWindow& busLoadWindow();
    FindWindow& findWindow();

    // Copies the frame list's selected rows: as the list shows them or as candump lines.
    void copySelection(bool candump);

private:
    void showTimeMenu(const QPoint& position);
    void fitTimeColumn();
    void channelOpened();
    void channelClosed();

    CZentaroDlg& m_dlg;
    FrameListView* m_frameList;
    IdStatistics m_idStats;
    BusStatistics m_busStats;
    IdStatsWindow* m_idWindow = nullptr;
    BusLoadWindow* m_busWindow = nullptr;
    FindWindow* m_findWindow = nullptr;
};
