/*
 * Lets the operator pick one message out of the loaded databases. The constructor fills the table
 * and m_list in the same order, so a row number indexes both; narrow() hides rows instead of
 * removing them, and the table is not sorted, which keeps the pairing intact. chosen() turns the
 * current row into a pointer to the database's own message, so the databases must outlive its use.
 */
#include "app/sending/messagechooser.h"

#include "app/signals/signaldatabases.h"
#include "dbc/messageencode.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

MessageChooser::MessageChooser(const SignalDatabases& databases, QWidget* parent) : QDialog(parent)
{
    setObjectName("messageChooser");
    setWindowTitle("Add Message");
    setAccessibleName("Add a message of the loaded DBC files");

    m_filter = new QLineEdit(this);
    m_filter->setObjectName("messageFilter");
    m_filter->setAccessibleName("Show messages whose name or identifier contains");
    m_filter->setPlaceholderText("name or identifier");
    auto* filterLabel = new QLabel("&Find:", this);
    filterLabel->setBuddy(m_filter);

    m_messages = new QTableWidget(0, 4, this);
    m_messages->setObjectName("messageList");
    m_messages->setAccessibleName("Messages of the loaded DBC files");
    m_messages->setHorizontalHeaderLabels({"Message", "ID", "Bytes", "File"});
    m_messages->verticalHeader()->hide();
    m_messages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_messages->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_messages->setSelectionMode(QAbstractItemView::SingleSelection);
    m_messages->horizontalHeader()->setStretchLastSection(true);
    for (const SignalDatabases::File& file : databases.files()) {
        for (const DbcMessage& message : file.database->messages) {
            const int row = m_messages->rowCount();
            m_messages->insertRow(row);
            // Pads to 3 digits, or 8 for an extended identifier: 0x1A is listed as 0x01A or
            // 0x0000001A. narrow() searches this very text.
            const QString id = QString("0x%1").arg(QString::number(message.id, 16).toUpper().rightJustified(
                message.extended ? 8 : 3, '0'));
            // A length of 0 marks a message that does not fit; it is still listed, with its own
            // size in the column.
            const uint8_t length = classicFrameLength(message);
            const QString texts[] = {dbcText(message.name), id,
                                     length ? QString::number(length) : QString("%1 (too long)").arg(message.size),
                                     QFileInfo(file.path).fileName()};
            for (int column = 0; column < 4; ++column)
                m_messages->setItem(row, column, new QTableWidgetItem(texts[column]));
            // One entry for each inserted row, or chosen() would return the wrong message.
            m_list.push_back(&message);
        }
    }
    m_messages->resizeColumnsToContents();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("&Add");
    auto* empty = new QLabel(this);
    if (m_list.empty())
        empty->setText("No DBC file is loaded: load one under Decoded Signals (Ctrl+D).");
    empty->setAccessibleName(empty->text());

    auto* layout = new QVBoxLayout(this);
    auto* find = new QHBoxLayout;
    find->addWidget(filterLabel);
    find->addWidget(m_filter, 1);
    layout->addLayout(find);
    layout->addWidget(m_messages, 1);
    layout->addWidget(empty);
    layout->addWidget(buttons);
    empty->setVisible(m_list.empty());
    resize(520, 380);

    connect(m_filter, &QLineEdit::textChanged, this, &MessageChooser::narrow);
    // With no visible row selected, Add does nothing and the dialog stays open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (chosen())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_messages, &QTableWidget::cellDoubleClicked, this, &QDialog::accept);
    // Starts with the first message selected, so Add works at once.
    if (!m_list.empty())
        m_messages->setCurrentCell(0, 0);
}

const DbcMessage* MessageChooser::chosen() const
{
    const int row = m_messages->currentRow();
    // Hiding a row does not take the current cell away from it, so a message filtered out of sight
    // is ruled out here.
    if (row < 0 || m_messages->isRowHidden(row))
        return nullptr;
    return m_list[size_t(row)];
}

void MessageChooser::narrow(const QString& text)
{
    int first = -1;
    for (int row = 0; row < m_messages->rowCount(); ++row) {
        // An empty filter is contained in every text and brings all rows back.
        const bool shown = m_messages->item(row, 0)->text().contains(text, Qt::CaseInsensitive)
                           || m_messages->item(row, 1)->text().contains(text, Qt::CaseInsensitive);
        m_messages->setRowHidden(row, !shown);
        if (shown && first < 0)
            first = row;
    }
    // A selection that is still visible is kept; otherwise the first match takes over. When
    // nothing matches, the current row stays hidden and chosen() gives null until the filter is
    // widened.
    if (chosen() == nullptr && first >= 0)
        m_messages->setCurrentCell(first, 0);
}
