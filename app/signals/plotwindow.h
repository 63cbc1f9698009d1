// Companion window: pick DBC signals or raw data bytes and see them over time,
// for the whole capture so far and live as frames arrive. It lives as long as the
// main window (closing only hides it): its feed stays subscribed to the capture,
// which the main window tears down before its child windows.
#pragma once

#include "app/tools/toolwindow.h"
#include "plots/plotfeed.h"


class CapturePipeline;
class FrameListModel;
class PlotWidget;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class SignalDatabases;

class PlotWindow final : public ToolWindow {
    Q_OBJECT

public:
    PlotWindow(SignalDatabases& databases, CapturePipeline& capture, FrameListModel& frames, QWidget* parent);

    [[nodiscard]] PlotFeed& feed() { return m_feed; }
    [[nodiscard]] PlotWidget* plot() const { return m_plot; }
    // Adds a signal by message and signal name; false when no loaded file has it.
    bool addSignal(const QString& message, const QString& signal);
    // Adds one raw data byte of an identifier.
    void addRawByte(uint32_t id, bool extended, int byteIndex);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildSignalTree();
    void fitSignalPane();
    void onItemChanged(QTreeWidgetItem* item);
    void onAddRaw();
    void onRemove();
    void refreshChannelList();
    void addChannel(PlotChannel channel);

    SignalDatabases& m_databases;
    CapturePipeline& m_capture;
    FrameListModel& m_frames;
    PlotFeed m_feed;
    QTreeWidget* m_signalTree;
    QLineEdit* m_rawId;
    QSpinBox* m_rawByte;
    QListWidget* m_channelList;
    QCheckBox* m_follow;
    PlotWidget* m_plot;
    QSplitter* m_splitter = nullptr;
    bool m_rebuilding = false;
};
