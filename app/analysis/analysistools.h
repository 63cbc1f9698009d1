// The analysis tools beside the main window: per-identifier statistics, bus load
// and health, frame-list time modes, find and copy. The window only creates this.
#pragma once

#include "app/tools/toolcontext.h"
#include "capture/busstatistics.h"
#include "capture/idstatistics.h"

#include <QObject>
#include <QString>

#include <functional>

class BusLoadWindow;
class FindWindow;
class IdStatsWindow;
class ToolRow;

class AnalysisTools final : public QObject {
    Q_OBJECT

public:
    // shownCapture: the file the frame list shows, empty while it shows the live bus.
    AnalysisTools(const ToolContext& context, ToolRow& row, std::function<QString()> shownCapture);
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

    ToolContext m_context;
    ToolRow& m_row;
    std::function<QString()> m_shownCapture;
    IdStatistics m_idStats;
    BusStatistics m_busStats;
};
