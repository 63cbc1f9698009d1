// The transmit table's message rows: choosing a message, binding a row to the loaded
// databases, and the signal editor that follows the current row.
#include "app/sending/transmittablewindow.h"

#include "app/sending/messagechooser.h"
#include "app/sending/signalroweditor.h"
#include "app/signals/signaldatabases.h"
#include "dbc/messageencode.h"

#include <QTableView>

// Takes identifier, format and length from the message and starts with a period of 100 ms. The
// caller checks that the message fits a classic frame, as chooseMessage does.
int TransmitTableWindow::addMessageRow(const DbcMessage& message)
{
    TransmitRow row;
    row.periodMs = 100;
    row.frame.id = message.id;
    row.frame.flags = message.extended ? FRAME_EXTENDED : 0;
    row.frame.dlc = classicFrameLength(message);
    row.signalRow = startingSignalRow(message);
    // Binding supplies the first data bytes. A row that does not bind is still added, with the
    // frame set up above.
    if (const SignalMessageRow::Bound bound = bindRow(row); bound.row)
        row.frame = bound.row->frameAt(0, 0);
    const int current = currentRow();
    const int at = m_model.addRow(row, current < 0 ? m_model.rowCount() : current + 1);
    // Making the row current also brings up its signals, through currentRowChanged and showEditor.
    m_view->setCurrentIndex(m_model.index(at, TransmitTableModel::Message));
    m_view->resizeColumnsToContents();
    return at;
}

void TransmitTableWindow::chooseMessage()
{
    if (!m_databases || m_databases->files().empty()) {
        showMessage("No DBC file is loaded: load one under Decoded Signals first.");
        return;
    }
    MessageChooser chooser(*m_databases, this);
    if (chooser.exec() != QDialog::Accepted || !chooser.chosen())
        return;
    // A length of 0 marks a message that does not fit into 8 bytes.
    if (classicFrameLength(*chooser.chosen()) == 0) {
        showMessage(dbcText(chooser.chosen()->name) + " is longer than the 8 bytes of a classic CAN frame.");
        return;
    }
    addMessageRow(*chooser.chosen());
}

// The row must have a signalRow, since it is dereferenced without a test; callers check or set it
// first. Without databases the list is empty.
SignalMessageRow::Bound TransmitTableWindow::bindRow(const TransmitRow& row) const
{
    std::vector<std::shared_ptr<const DbcDatabase>> databases;
    if (m_databases)
        for (const SignalDatabases::File& file : m_databases->files())
            databases.push_back(file.database);
    return SignalMessageRow::bind(*row.signalRow, row.frame.id, row.frame.extended(), databases);
}

// The editor follows the current row: a message row's signals, or nothing.
void TransmitTableWindow::showEditor()
{
    const int row = currentRow();
    if (row < 0 || !m_model.entry(row).row.signalRow) {
        m_editor->hide();
        return;
    }
    const TransmitRow& transmit = m_model.entry(row).row;
    const DbcMessage* message = m_databases ? m_databases->decoder().find(transmit.frame.id, transmit.frame.extended())
                                            : nullptr;
    // The lookup goes by identifier alone, so it may find a different message with the same one. A
    // name that does not match counts as not found, and the editor gets null with the stored
    // settings.
    if (message && (message->name != transmit.signalRow->message || message->id != transmit.frame.id))
        message = nullptr;
    m_editor->showRow(message, *transmit.signalRow, transmit.frame);
    m_editor->show();
}
