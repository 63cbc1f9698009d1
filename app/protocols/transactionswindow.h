// Companion window: what the bus said above the frame. One row per ISO-TP message,
// UDS or OBD-II exchange and J1939 transfer, filtered by protocol, address and
// service, with the bytes and decoded fields of the selected one; its frames are
// selected in the frame list.
#pragma once

#include "app/tools/toolwindow.h"

class FrameListView;
class Prompt;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TransactionLog;
class TransactionsModel;
class ValueLabel;

class TransactionsWindow final : public ToolWindow {
    Q_OBJECT

public:
    TransactionsWindow(TransactionLog& log, FrameListView& frameList, Prompt& prompt, QWidget* owner);

    // Called after each batch the log took, with what it added and let go.
    void logChanged(size_t added, size_t droppedFront);

    [[nodiscard]] TransactionsModel& model() { return *m_model; }
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] QString detailsText() const;
    // Writes the rows shown as CSV; false with a message when the file cannot be written.
    bool exportCsv(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void applyFilter();
    void showSelected();
    void chooseExport();
    void copySelection();
    void updateStatus();

    TransactionLog& m_log;
    FrameListView& m_frameList;
    Prompt& m_prompt;
    TransactionsModel* m_model;
    QComboBox* m_protocol;
    QLineEdit* m_address;
    QLineEdit* m_service;
    QCheckBox* m_problems;
    QTableView* m_table;
    QPlainTextEdit* m_details;
    ValueLabel* m_status;
    QPushButton* m_export;
    bool m_addressBad = false;
};
