// The transmit table: rows of frames, each sent by hand (Space) or at its own period
// through the window's sender; a row can send a message of the loaded DBC files by
// its signals. A refused or timed-out frame stops only its row.
#pragma once

#include "app/sending/transmittablemodel.h"
#include "app/tools/toolwindow.h"
#include "sending/periodicscheduler.h"
#include "sending/sendverdict.h"
#include "sending/signalmessagerow.h"

#include <QBasicTimer>

#include <optional>
#include <set>

class AdapterChannel;
class Prompt;
struct ToolContext;
class QLabel;
class QTableView;
class SignalDatabases;
class SignalRowEditor;
class ValueLabel;

class TransmitTableWindow final : public ToolWindow, public SendListener {
    Q_OBJECT

public:
    explicit TransmitTableWindow(const ToolContext& context);
    ~TransmitTableWindow() override;

    [[nodiscard]] TransmitTableModel& model() { return m_model; }
    [[nodiscard]] PeriodicScheduler& scheduler() { return m_scheduler; }
    [[nodiscard]] SignalRowEditor& signalEditor() { return *m_editor; }

    void addRow();
    // A row that sends the message by its signals, below the current one; its index.
    int addMessageRow(const DbcMessage& message);
    void chooseMessage();
    void duplicateRow();
    void deleteRow();
    void sendSelected();
    void startAll();
    void stopAll();
    bool saveFile(const QString& path);
    bool loadFile(const QString& path);

    void onVerdict(const SendOutcome& outcome) override;

protected:
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row as the scheduler runs it, its message bound; empty when it has no period or
    // is switched off. Returns why it cannot start, empty when it can.
    QString periodicRow(int row, std::optional<PeriodicRow>& periodic) const;
    // Why the row cannot start; empty when it started or has no period.
    QString startRow(int row);
    void showEditor();
    [[nodiscard]] SignalMessageRow::Bound bindRow(const TransmitRow& row) const;
    void onRowEdited(int row);
    void refreshStats();
    void saveSettings();
    void showMessage(const QString& text);
    [[nodiscard]] int currentRow() const;
    [[nodiscard]] bool linkOpen();

    AdapterChannel& m_channel;
    Prompt& m_prompt;
    TransmitTableModel m_model;
    PeriodicScheduler m_scheduler;
    QTableView* m_view = nullptr;
    ValueLabel* m_status = nullptr;
    SignalDatabases* m_databases;  // null when the window has no signal tools
    SignalRowEditor* m_editor = nullptr;
    QBasicTimer m_refresh;
    std::set<uint64_t> m_failed;  // rows whose failure was reported since they last started
};
