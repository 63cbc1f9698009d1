/*
 * Shows one message row and turns edits of its fields into a new SignalRowSpec. showRow() stores
 * the message, spec and frame; fillTable() redraws the fields from them and ends in fillSignal(),
 * which loads the generator fields for the current signal. An edit runs commit(), which works on a
 * copy of the spec, passes it to m_apply and keeps it only when no error comes back. fillTable()
 * then redraws from m_spec, which is how a refused change is undone. m_filling is set while the
 * table is rebuilt, so that the widgets' own signals do not start an edit.
 */
#include "app/sending/signalroweditor.h"

#include "app/sending/checksumeditor.h"
#include "app/sending/generatoreditor.h"
#include "app/signals/signaldatabases.h"
#include "dbc/messageencode.h"
#include "sending/transmitrow.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

SignalRowEditor::SignalRowEditor(Apply apply, Prompt& prompt, QWidget* parent)
    : QWidget(parent), m_apply(std::move(apply))
{
    setObjectName("signalRowEditor");
    setAccessibleName("Message row signals");
    const auto named = [](QWidget* widget, const char* object, const QString& accessible) {
        widget->setObjectName(object);
        widget->setAccessibleName(accessible);
    };

    m_title = new QLabel(this);
    named(m_title, "signalRowMessage", "Message");
    m_muxLabel = new QLabel("Multiplex&or value", this);
    m_mux = new QComboBox(this);
    named(m_mux, "signalRowMux", "Multiplexor value");
    m_muxLabel->setBuddy(m_mux);
    auto* top = new QHBoxLayout;
    top->addWidget(m_title, 1);
    top->addWidget(m_muxLabel);
    top->addWidget(m_mux);

    m_signals = new QTableWidget(0, 4, this);
    named(m_signals, "signalRowSignals", "Signals of the message");
    m_signals->setHorizontalHeaderLabels({"Signal", "Generator", "Sends", "Allowed"});
    m_signals->verticalHeader()->hide();
    m_signals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_signals->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_signals->setSelectionMode(QAbstractItemView::SingleSelection);
    m_signals->horizontalHeader()->setStretchLastSection(true);

    m_generator = new GeneratorEditor(prompt, this);
    m_checksum = new ChecksumEditor(this);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_generator, 1);
    middle->addWidget(m_checksum, 1);

    m_bytes = new QLabel(this);
    named(m_bytes, "signalRowBytes", "Bytes sent");
    m_bytes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status = new QLabel(this);
    named(m_status, "signalRowStatus", "Signal row status");
    m_status->setWordWrap(true);
    m_status->setStyleSheet("color: #b00000");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(m_signals, 1);
    layout->addLayout(middle);
    layout->addWidget(m_bytes);
    layout->addWidget(m_status);

    // Emptying the table can report row -1, and a rebuild moves the current cell too; neither may
    // change m_current.
    connect(m_signals, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (m_filling || row < 0)
            return;
        m_current = m_signals->item(row, 0)->text();
        fillSignal();
    });
    // activated comes only from the operator's choice, not from setCurrentIndex(), so fillTable()
    // can set the box without a commit.
    connect(m_mux, &QComboBox::activated, this, &SignalRowEditor::commit);
    connect(m_checksum, &ChecksumEditor::edited, this, &SignalRowEditor::commit);
    connect(m_generator, &GeneratorEditor::edited, this, &SignalRowEditor::commit);
}

void SignalRowEditor::showText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->setAccessibleDescription(text);  // read with the label's name
}

QString SignalRowEditor::problem() const
{
    return m_status->text();
}

// The message is kept as a pointer, so it must stay alive until another row is shown. m_current is
// not cleared: a signal of the same name in the new message stays selected.
void SignalRowEditor::showRow(const DbcMessage* message, const SignalRowSpec& spec, const CanFrame& frame)
{
    m_message = message;
    m_spec = spec;
    m_frame = frame;
    showText(m_status, QString());
    fillTable();
}

// Changes the label only; m_frame stays, so the next fillTable() shows that frame's bytes again.
void SignalRowEditor::showBytes(const CanFrame& frame)
{
    showText(m_bytes, "Bytes: " + QString::fromStdString(dataText(frame)));
}

bool SignalRowEditor::selectSignal(const QString& name)
{
    const auto found = m_signals->findItems(name, Qt::MatchExactly);
    if (found.isEmpty() || found.front()->column() != 0)
        return false;
    m_signals->setCurrentCell(found.front()->row(), 0);
    // Moving the cell runs the handler that sets m_current, so the comparison tells whether the
    // choice took effect.
    return m_current == name;
}

// Looks the name up afresh instead of keeping a pointer. Null also when the current signal is
// absent at the row's multiplexor value; the multiplexor itself is left out because m_mux edits
// it.
const DbcSignal* SignalRowEditor::currentSignal() const
{
    if (!m_message)
        return nullptr;
    for (const DbcSignal& signal : m_message->signalList)
        if (QString::fromStdString(signal.name) == m_current && signal.mux != MuxRole::Multiplexor
            && signalPresent(signal, m_spec.muxValue))
            return &signal;
    return nullptr;
}

void SignalRowEditor::fillTable()
{
    m_filling = true;
    const QString message = QString::fromStdString(m_spec.message);
    const QString identifier = QString::fromStdString(identifierText(m_frame));
    showText(m_title, m_message ? QString("%1: %2, %3 bytes").arg(message, identifier).arg(m_frame.dlc)
                                : QString("%1: no loaded DBC file defines %2; load it under Decoded Signals to edit "
                                          "or send this row.").arg(message, identifier));
    showBytes(m_frame);
    m_mux->clear();
    const std::vector<uint64_t> muxValues = m_message ? multiplexorValues(*m_message) : std::vector<uint64_t>{};
    for (const uint64_t value : muxValues) {
        const DbcSignal& multiplexor = m_message->signalList[size_t(m_message->multiplexor)];
        QString text = QString::number(value);
        for (const ValueDescription& d : multiplexor.values)
            if (d.value == int64_t(value))
                text += " (" + dbcText(d.text) + ")";
        m_mux->addItem(text, QVariant::fromValue<qulonglong>(value));
    }
    // A value the list lacks gives index -1 and a blank box; commit() then leaves muxValue as it
    // was.
    m_mux->setCurrentIndex(m_mux->findData(QVariant::fromValue<qulonglong>(m_spec.muxValue)));
    m_mux->setVisible(!muxValues.empty());
    m_muxLabel->setVisible(!muxValues.empty());

    m_signals->setRowCount(0);
    QStringList names;
    int currentRow = -1;
    // The conditional makes a temporary copy of the list that lives only for this loop, so no
    // pointer to signal may be kept.
    for (const DbcSignal& signal : m_message ? m_message->signalList : std::vector<DbcSignal>{}) {
        if (signal.mux == MuxRole::Multiplexor || !signalPresent(signal, m_spec.muxValue))
            continue;
        const QString name = QString::fromStdString(signal.name);
        // The checksum editor gets the checksum's own signal among the names, while the table
        // leaves it out.
        names << name;
        if (name == QString::fromStdString(m_spec.checksum.signal))
            continue;
        const auto setting = std::find_if(m_spec.settings.begin(), m_spec.settings.end(),
                                          [&](const SignalSetting& s) { return s.signal == signal.name; });
        const int row = m_signals->rowCount();
        m_signals->insertRow(row);
        const QString texts[] = {name,
                                 setting == m_spec.settings.end() ? QString("none (raw 0)") : GeneratorEditor::kindText(setting->generator.kind),
                                 setting == m_spec.settings.end() ? QString() : GeneratorEditor::summary(setting->generator, signal),
                                 GeneratorEditor::rangeText(signal)};
        for (int column = 0; column < 4; ++column)
            m_signals->setItem(row, column, new QTableWidgetItem(texts[column]));
        // Row 0 is the fallback until the current name turns up: with B current among A, B, C,
        // currentRow goes 0, then 1, and stays 1.
        if (name == m_current || (currentRow < 0 && row == 0))
            currentRow = row;
    }
    m_signals->resizeColumnsToContents();
    m_checksum->showChecksum(names, m_spec.checksum);
    m_checksum->setEnabled(m_message != nullptr);
    if (currentRow >= 0) {
        m_signals->setCurrentCell(currentRow, 0);
        // The handler ignores changes during the fill, so m_current is set by hand and
        // fillSignal() runs once at the end.
        m_current = m_signals->item(currentRow, 0)->text();
    }
    m_filling = false;
    fillSignal();
}

void SignalRowEditor::fillSignal()
{
    const DbcSignal* signal = currentSignal();
    // A signal without a setting shows a default generator.
    SignalGenerator generator;
    for (const SignalSetting& s : m_spec.settings)
        if (signal && s.signal == signal->name)
            generator = s.generator;
    m_generator->showGenerator(signal, generator);
}

void SignalRowEditor::commit()
{
    if (m_filling || !m_message)
        return;
    SignalRowSpec spec = m_spec;
    QString error;
    if (m_mux->count() > 0 && m_mux->currentIndex() >= 0)
        spec.muxValue = m_mux->currentData().toULongLong();
    // The generator fields were filled for the old multiplexor value. When it goes from 0 to 1,
    // say, their contents are left out, and the checksum below is not taken over either.
    if (const DbcSignal* signal = currentSignal(); signal && spec.muxValue == m_spec.muxValue) {
        auto setting = std::find_if(spec.settings.begin(), spec.settings.end(),
                                    [&](const SignalSetting& s) { return s.signal == signal->name; });
        // generator() writes into the setting, so a signal that had none gets an entry first.
        if (setting == spec.settings.end())
            setting = spec.settings.insert(spec.settings.end(), SignalSetting{signal->name, {}});
        if (!m_generator->generator(setting->generator, error)) {
            fillTable();
            showText(m_status, error);
            return;
        }
    }
    // The checksum fields are parsed even when the multiplexor changes: an unreadable checksum
    // refuses the whole edit either way.
    if (const auto checksum = m_checksum->checksum(error); checksum && spec.muxValue == m_spec.muxValue) {
        spec.checksum = *checksum;
        // A signal that carries the checksum has no value of its own.
        std::erase_if(spec.settings, [&](const SignalSetting& s) { return s.signal == spec.checksum.signal; });
    } else if (!checksum) {
        fillTable();
        showText(m_status, error);
        return;
    }
    const Applied applied = m_apply(spec);
    if (applied.error.isEmpty()) {
        // Spec and frame are replaced together, so the bytes shown belong to the spec kept.
        m_spec = spec;
        m_frame = applied.frame;
    }
    fillTable();
    showText(m_status, applied.error.isEmpty() ? QString() : "Not taken: " + applied.error);
}
