// "Export Signals...": the decoded values of the frame list (or of the rows selected in
// it, first to last) written as CSV on a worker, one line per value or a column per
// signal as the file type chosen says. The window hears how it went through finished().
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class FrameListModel;
class FrameListView;
class Prompt;
class SignalDatabases;
class QWidget;

class SignalExporter final : public QObject {
    Q_OBJECT

public:
    SignalExporter(SignalDatabases& databases, FrameListModel& frames, FrameListView& view, Prompt& prompt,
                   QWidget& owner);
    // A child of owner. Stops an export still running; its file is left as far as it got.
    ~SignalExporter() override;

    // Asks for the file and starts; false when nothing started (cancelled, busy, no DBC).
    bool start();
    [[nodiscard]] bool isRunning() const { return m_worker.joinable(); }

signals:
    // What became of the export, in a sentence for the window's status.
    void finished(const QString& report);

private:
    void done(bool ok, size_t lines, const QString& path);

    SignalDatabases& m_databases;
    FrameListModel& m_frames;
    FrameListView& m_view;
    Prompt& m_prompt;
    QWidget& m_owner;
    std::atomic<bool> m_stop{false};
    std::thread m_worker;
};
