// Companion window: the loaded DBC files and the signals of the frame selected in
// the frame list, with physical value, unit and value description.
#pragma once

#include <QWidget>

#include <functional>

class FrameListModel;
class FrameListView;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class SignalDatabases;

class SignalsWindow final : public QWidget {
    Q_OBJECT

public:
    SignalsWindow(SignalDatabases& databases, FrameListView& frameList, FrameListModel& frames, QWidget* parent);

    // The chooser the Load button opens; tests answer it.
    using OpenFilesHook = std::function<QStringList()>;
    void setOpenFilesHook(OpenFilesHook hook) { m_openFiles = std::move(hook); }

    void showFrame(int row);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void loadFiles();
    void removeFile();
    void refreshFiles();
    void refreshFrame();

    SignalDatabases& m_databases;
    FrameListView& m_frameList;
    FrameListModel& m_frames;
    QListWidget* m_files;
    QPushButton* m_remove;
    QLabel* m_status;
    QLabel* m_frame;
    QTableWidget* m_values;
    OpenFilesHook m_openFiles;
};
