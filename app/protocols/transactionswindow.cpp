/*
 * Builds the window that lists the log's transactions, shows the selected one in full and exports
 * or copies them as CSV. The filter fields feed applyFilter, which hands a fresh filter to the
 * model; the table, the status line, the export and the copy then work on the rows the model lets
 * through. Table rows are not log indexes, so texts taken from the log go through the model's
 * logIndex. A change of the current row or a model reset ends in showSelected, which fills the
 * details and selects the matching frames in the frame list. The status is rebuilt after the model
 * has changed, since it reads the model's row count.
 */
#include "app/protocols/transactionswindow.h"

#include "app/framelist/framelistview.h"
#include "app/protocols/transactionsmodel.h"
#include "app/tools/prompt.h"
#include "app/tools/valuelabel.h"
#include "protocols/transactioncsv.h"
#include "protocols/transactionlog.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace {

// The buddy is what makes the letter after '&' in the text work: pressing it with Alt moves the
// focus to that field.
QLabel* buddyLabel(const QString& text, QWidget* buddy, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

}  // namespace

TransactionsWindow::TransactionsWindow(TransactionLog& log, FrameListView& frameList, Prompt& prompt,
                                       QWidget* owner)
    : ToolWindow("Transactions", owner)
    , m_log(log)
    , m_frameList(frameList)
    , m_prompt(prompt)
    , m_model(new TransactionsModel(log, this))
    , m_protocol(new QComboBox(this))
    , m_address(new QLineEdit(this))
    , m_service(new QLineEdit(this))
    , m_problems(new QCheckBox("&Problems only", this))
    , m_table(new QTableView(this))
    , m_details(new QPlainTextEdit(this))
    , m_status(new ValueLabel("Transactions shown", this))
    , m_export(new QPushButton("&Export CSV...", this))
{
    setObjectName("transactionsWindow");
    setWindowTitle("Transactions - Zentaro");

    m_protocol->setObjectName("transactionProtocol");
    m_protocol->setAccessibleName("Protocol");
    // -1 stands for no protocol filter; applyFilter takes any value from 0 up as a Protocol, so no
    // Protocol may have a negative value.
    m_protocol->addItem("All", -1);
    for (Protocol p : {Protocol::IsoTp, Protocol::Uds, Protocol::Obd2, Protocol::J1939})
        m_protocol->addItem(protocolText(p), int(p));
    m_address->setObjectName("transactionAddress");
    m_address->setAccessibleName("Address");
    m_address->setPlaceholderText("hex, either side");
    m_address->setClearButtonEnabled(true);
    m_service->setObjectName("transactionService");
    m_service->setAccessibleName("Service");
    m_service->setPlaceholderText("name or number");
    m_service->setClearButtonEnabled(true);
    m_problems->setObjectName("transactionProblems");

    m_table->setObjectName("transactionTable");
    m_table->setAccessibleName("Transactions");
    // Setting the model gives the table a new selection model, so this has to come before the
    // connection to selectionModel() further down.
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // One fixed height for all rows means the view need not measure their contents, which matters
    // with a long log.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    // Widths are counted in digits so that they follow the font: with a digit 7 pixels wide the
    // time column gets 27 * 7 = 189. The six columns set here take 138 digits of the 170 the
    // window first asks for, and the last one, DURATION, stretches over what remains.
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_table->setColumnWidth(TransactionsModel::TIME, digit * 27);
    m_table->setColumnWidth(TransactionsModel::PROTOCOL, digit * 9);
    m_table->setColumnWidth(TransactionsModel::ADDRESSES, digit * 24);
    m_table->setColumnWidth(TransactionsModel::SERVICE, digit * 26);
    m_table->setColumnWidth(TransactionsModel::LENGTH, digit * 8);
    m_table->setColumnWidth(TransactionsModel::SUMMARY, digit * 44);

    m_details->setObjectName("transactionDetails");
    m_details->setAccessibleName("Details");
    m_details->setReadOnly(true);
    m_details->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_details->setPlaceholderText("Select a transaction to see its bytes.");
    m_status->setObjectName("transactionStatus");
    m_export->setObjectName("transactionExport");

    auto* filters = new QHBoxLayout;
    filters->addWidget(buddyLabel("P&rotocol:", m_protocol, this));
    filters->addWidget(m_protocol);
    filters->addWidget(buddyLabel("&Address:", m_address, this));
    filters->addWidget(m_address);
    filters->addWidget(buddyLabel("&Service:", m_service, this));
    filters->addWidget(m_service, 1);
    filters->addWidget(m_problems);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_table);
    split->addWidget(m_details);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_export);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(split, 1);
    layout->addLayout(bottom);

    // Connected only after the fields are filled: adding the first item to the combo box changes
    // its current index, which would otherwise run applyFilter in the middle of the set-up.
    connect(m_protocol, &QComboBox::currentIndexChanged, this, &TransactionsWindow::applyFilter);
    connect(m_address, &QLineEdit::textChanged, this, &TransactionsWindow::applyFilter);
    connect(m_service, &QLineEdit::textChanged, this, &TransactionsWindow::applyFilter);
    connect(m_problems, &QCheckBox::toggled, this, &TransactionsWindow::applyFilter);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TransactionsWindow::showSelected);
    connect(m_export, &QPushButton::clicked, this, &TransactionsWindow::chooseExport);
    // A reset clears the table's current row without currentRowChanged, so the details would keep
    // showing a transaction that is no longer selected. Being connected after setModel, this runs
    // after the view's own handling of the reset.
    connect(m_model, &QAbstractItemModel::modelReset, this, &TransactionsWindow::showSelected);

    updateStatus();
    restorePlacement(QSize(digit * 170, fontMetrics().height() * 32));
}

// Expects the log to hold the change already. The model goes first because the status counts its
// rows.
void TransactionsWindow::logChanged(size_t added, size_t droppedFront)
{
    m_model->logChanged(added, droppedFront);
    updateStatus();
}

// Builds the whole filter anew from the four fields on every edit; a field left empty or at "All"
// leaves its part of the filter at the default.
void TransactionsWindow::applyFilter()
{
    TransactionFilter filter;
    const int protocol = m_protocol->currentData().toInt();
    if (protocol >= 0)
        filter.protocol = Protocol(protocol);
    QString address = m_address->text().trimmed();
    // "0x7E0" and "7E0" both give 0x7E0. A lone "0x" becomes empty here and counts as no address,
    // so there is no complaint while the digits are still being typed.
    if (address.startsWith("0x", Qt::CaseInsensitive))
        address = address.mid(2);
    bool ok = true;
    // Fails on characters that are not hex digits and on values beyond 32 bits, such as the nine
    // digits of "123456789". The filter then goes without an address, and m_addressBad makes the
    // status say so; it must be set before updateStatus.
    const uint32_t value = address.toUInt(&ok, 16);
    m_addressBad = !address.isEmpty() && !ok;
    if (!address.isEmpty() && ok)
        filter.address = value;
    filter.service = m_service->text().trimmed().toStdString();
    filter.problemsOnly = m_problems->isChecked();
    m_model->setFilter(std::move(filter));
    updateStatus();
}

QString TransactionsWindow::statusText() const
{
    // Shown against kept, for example "12 of 340 transactions"; those the log has let go are in
    // neither number and are told separately.
    QString text = QString("%1 of %2 transactions").arg(m_model->rowCount()).arg(m_log.size());
    if (m_log.dropped() > 0)
        text += QString(", %1 older ones let go to stay within memory").arg(m_log.dropped());
    if (m_addressBad)
        text += "; the address is not hexadecimal and is ignored";
    return text;
}

void TransactionsWindow::updateStatus()
{
    m_status->setText(statusText());
}

QString TransactionsWindow::detailsText() const
{
    return m_details->toPlainText();
}

// Rebuilds the details from scratch for the current row, then mirrors the transaction in the frame
// list. Runs on each change of the current row and on each model reset.
void TransactionsWindow::showSelected()
{
    const QModelIndex current = m_table->currentIndex();
    // Without a usable row only the details are emptied; the frame list keeps its selection.
    if (!current.isValid() || current.row() >= m_model->rowCount()) {
        m_details->clear();
        return;
    }
    const Transaction& t = m_model->transactionAt(current.row());
    // The row counts filtered transactions, the index those in the log. If the log has let 100 go
    // and the row holds position 120, the index is 20.
    const size_t index = m_model->logIndex(current.row());
    // The arg() with three texts fills all places in one pass, so a "%1" inside a service's text
    // stays as it is.
    QString text = QString("%1  %2  %3\n")
                       .arg(protocolText(t.protocol),
                            QString::fromStdString(addressText(t)), QString::fromStdString(m_log.service(index)));
    const QString summary = QString::fromStdString(m_log.summary(index));
    if (!summary.isEmpty())
        text += summary + "\n";
    if (!t.ok())
        text += "Problem: " + QString::fromStdString(t.problem) + "\n";
    // Microseconds as milliseconds with three decimals, so nothing is rounded away: 12345 shows as
    // 12.345.
    text += QString("Length %1 bytes, %2 frames, duration %3 ms")
                .arg(t.length)
                .arg(t.frames.size())
                .arg(double(t.durationMicros) / 1000.0, 0, 'f', 3);
    // Zero means there is no answer time to tell.
    if (t.responseMicros > 0)
        text += QString(", answered after %1 ms").arg(double(t.responseMicros) / 1000.0, 0, 'f', 3);
    if (t.pendingAnswers > 0)
        text += QString(", %1 \"response pending\"").arg(t.pendingAnswers);
    text += "\n\n";
    // With a response the payload is the request of an exchange; without one it is simply the
    // message.
    text += (t.response.empty() ? "Payload:\n" : "Request:\n") +
            QString::fromStdString(hexBytes(t.payload.data(), t.payload.size())) + "\n";
    if (!t.response.empty())
        text += "\nResponse:\n" + QString::fromStdString(hexBytes(t.response.data(), t.response.size())) + "\n";
    m_details->setPlainText(text);

    // The frames it was made of, selected in the frame list.
    const std::vector<uint64_t> rows = m_log.listedRows(t);
    // None of its frames is in the list, so the user's selection there is left alone.
    if (rows.empty())
        return;
    m_frameList.clearSelection();
    size_t first = 0;
    // Joins consecutive rows into runs and selects each run with one call. The loop goes one step
    // past the end to close the last run: for 4, 5, 6, 9 it selects 4 to 6 at i = 3, then 9 to 9
    // at i = 4. The size is tested first, so rows[i] is not read past the end.
    for (size_t i = 1; i <= rows.size(); ++i) {
        if (i == rows.size() || rows[i] != rows[i - 1] + 1) {
            m_frameList.selectRows(int(rows[first]), int(rows[i - 1]));
            first = i;
        }
    }
    m_frameList.scrollToRow(int(rows.front()));
}

// Exports the rows the filter lets through, in table order, whatever is selected.
bool TransactionsWindow::exportCsv(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_prompt.warn(this, QString("Cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    std::string text = transactionCsvHeader();
    for (int row = 0; row < m_model->rowCount(); ++row)
        text += transactionCsvLine(m_model->transactionAt(row), m_log.pgnNamer());
    // QFile buffers its writes, so a full disk may show only at the flush; both have to succeed
    // for the export to count.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush()) {
        // The warning comes before the removal, which could replace the file's error text with its
        // own.
        m_prompt.warn(this, QString("Cannot write %1: %2").arg(path, file.errorString()));
        // A cut-off CSV could pass for a complete one, so it is not left behind.
        file.remove();
        return false;
    }
    return true;
}

void TransactionsWindow::chooseExport()
{
    const auto choice = m_prompt.chooseFileToWrite(this, "Export Transactions", {"CSV files (*.csv)"},
                                                   [](const QString&) { return "csv"; });
    // Without a choice nothing is written. The result can be dropped, as exportCsv has already
    // shown its own warning.
    if (choice)
        exportCsv(choice->path);
}

void TransactionsWindow::copySelection()
{
    // Selected rows come in the order of selecting; the set puts them in table order, so picking
    // row 7 and then row 2 copies 2 before 7.
    std::set<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows.insert(index.row());
    // With nothing selected the clipboard keeps what it had, rather than getting a bare header.
    if (rows.empty())
        return;
    std::string text = transactionCsvHeader();
    for (int row : rows)
        text += transactionCsvLine(m_model->transactionAt(row), m_log.pgnNamer());
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

void TransactionsWindow::keyPressEvent(QKeyEvent* event)
{
    // Copy ends here; other keys go on to the base class.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    ToolWindow::keyPressEvent(event);
}
