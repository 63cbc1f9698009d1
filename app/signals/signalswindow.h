// Companion window: the loaded DBC files and the signals of the frame selected in
// the frame list, with physical value, unit and value description; the export of
// the list's decoded values.
#pragma once

#include "app/tools/toolwindow.h"

class FrameListModel;
class FrameListView;
class InfoBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class Prompt;
class SignalDatabases;
class SignalExporter;
class ValueLabel;
struct ToolContext;

class SignalsWindow final : public ToolWindow {
    Q_OBJECT

public:
    SignalsWindow(SignalDatabases& databases, const ToolContext& context);

    void showFrame(int row);
    // "Export Signals...": asks for the file and starts writing it.
    void exportSignals();
    [[nodiscard]] SignalExporter& exporter() { return *m_exporter; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadFiles();
    void removeFile();
    void refreshFiles();
    void refreshFrame();

    SignalDatabases& m_databases;
    Prompt& m_prompt;
    InfoBox& m_info;
    FrameListView& m_frameList;
    FrameListModel& m_frames;
    QListWidget* m_files;
    QPushButton* m_remove;
    ValueLabel* m_status;
    ValueLabel* m_frame;
    QTableWidget* m_values;
    SignalExporter* m_exporter;
};
