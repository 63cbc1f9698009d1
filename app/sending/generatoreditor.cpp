/*
 * Edits the generator of one signal: showGenerator() loads the fields, showKind() shows the rows
 * the chosen kind uses, and generator() writes the fields back into a SignalGenerator. Numbers are
 * written and read in the C locale, so text made here can be parsed here whatever the operator's
 * language. m_signal links loading and reading, since generator() looks up value names in the
 * signal last shown. The static functions give the same data as short texts without needing a
 * widget.
 */
#include "app/sending/generatoreditor.h"

#include "app/signals/signaldatabases.h"
#include "app/tools/prompt.h"
#include "dbc/signalencode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace {

// In GeneratorKind's order.
const char* const KIND_TEXTS[] = {"Constant", "Counter", "Ramp", "Sine", "Square", "Triangle", "Random", "Toggle",
                                  "From file"};

// Ten significant digits: 0.1 stays 0.1, while 12345678901 becomes 1.23456789e+10. readDouble()
// parses the same locale, so the two must be changed together.
QString number(double value)
{
    return QLocale::c().toString(value, 'g', 10);
}

QString quantity(double value, const std::string& unit)
{
    return QString::fromStdString(quantityText(value, unit));
}

// What a signal sends, in a few words, for the signal table.
QString generatorText(const SignalGenerator& g, const DbcSignal& signal)
{
    // Built up front for the kinds that show a span; Constant, Counter, Toggle and FromFile return
    // without it.
    const QString range = QString("%1 to %2").arg(number(g.minimum), quantity(g.maximum, signal.unit));
    switch (g.kind) {
    case GeneratorKind::Constant:
        // A value name takes precedence over the number, as it does in showGenerator().
        return g.valueName.empty() ? quantity(g.value, signal.unit) : dbcText(g.valueName);
    case GeneratorKind::Counter:
        // wrapAt is optional, and the wrap part is left out when it is not set.
        return QString("from %1, step %2%3")
            .arg(number(g.minimum), number(g.step), g.wrapAt ? ", wraps after " + number(*g.wrapAt) : QString());
    case GeneratorKind::Random:
        return range + QString(", seed %1").arg(g.seed);
    case GeneratorKind::Toggle:
        return QString("%1 / %2").arg(number(g.minimum), quantity(g.maximum, signal.unit));
    case GeneratorKind::FromFile:
        return QString::fromStdString(g.file);
    default:
        return range + QString(", %1 ms").arg(number(g.periodMs));
    }
}

bool readDouble(const QLineEdit* edit, double& value, QString& error)
{
    bool ok = false;
    // The value is written even when parsing fails, so after false the caller's generator may be
    // partly overwritten.
    value = QLocale::c().toDouble(edit->text().trimmed(), &ok);
    if (!ok)
        error = QString("%1: \"%2\" is not a number.").arg(edit->accessibleName(), edit->text());
    return ok;
}

}  // namespace

QString GeneratorEditor::kindText(GeneratorKind kind)
{
    // The enum value is the index, so a new GeneratorKind needs its text at the same position.
    return KIND_TEXTS[size_t(kind)];
}

QString GeneratorEditor::summary(const SignalGenerator& generator, const DbcSignal& signal)
{
    return generatorText(generator, signal);
}

QString GeneratorEditor::rangeText(const DbcSignal& signal)
{
    const PhysicalRange range = allowedRange(signal);
    return QString("%1 to %2").arg(number(range.minimum), quantity(range.maximum, signal.unit));
}

GeneratorEditor::GeneratorEditor(Prompt& prompt, QWidget* parent) : QWidget(parent), m_prompt(prompt)
{
    setObjectName("generatorEditor");
    setAccessibleName("Generator of the signal");
    const auto named = [](QWidget* widget, const char* object, const QString& accessible) {
        widget->setObjectName(object);
        widget->setAccessibleName(accessible);
    };
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    // Adds a labelled line edit. Its accessible name, the label without the mnemonic mark, is what
    // readDouble() puts in front of an error.
    const auto edit = [&](const QString& label, const char* object) {
        auto* e = new QLineEdit(this);
        named(e, object, QString(label).remove('&'));
        m_form->addRow(label, e);
        return e;
    };
    m_kind = new QComboBox(this);
    for (const char* text : KIND_TEXTS)
        m_kind->addItem(text);
    named(m_kind, "signalGenerator", "Generator");
    m_form->addRow("&Generator", m_kind);
    m_valueRow = new QWidget(this);
    auto* valueLayout = new QHBoxLayout(m_valueRow);
    valueLayout->setContentsMargins(0, 0, 0, 0);
    m_value = new QComboBox(m_valueRow);
    m_value->setEditable(true);
    // Typed text stays in the edit line; without this, Enter would add it to the list beside the
    // signal's value names.
    m_value->setInsertPolicy(QComboBox::NoInsert);
    named(m_value, "signalValue", "Value");
    m_unit = new QLabel(m_valueRow);
    named(m_unit, "signalUnit", "Unit");
    valueLayout->addWidget(m_value, 1);
    valueLayout->addWidget(m_unit);
    m_form->addRow("Valu&e", m_valueRow);
    m_range = new QLabel(this);
    named(m_range, "signalRange", "Allowed values");
    m_form->addRow("Allowed", m_range);
    m_minimum = edit("M&inimum", "signalMinimum");
    m_maximum = edit("Ma&ximum", "signalMaximum");
    m_period = edit("Pe&riod (ms)", "signalPeriod");
    m_step = edit("Ste&p", "signalStep");
    m_wrap = edit("&Wrap after", "signalWrap");
    m_wrap->setPlaceholderText("the signal's maximum");
    m_seed = edit("Seed", "signalSeed");
    m_fileRow = new QWidget(this);
    auto* fileLayout = new QHBoxLayout(m_fileRow);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    m_file = new QLineEdit(m_fileRow);
    named(m_file, "signalFile", "File of times and values");
    auto* browse = new QPushButton("&Browse...", m_fileRow);
    named(browse, "signalFileBrowse", "Choose the file of times and values");
    // In a dialog a push button is an auto-default one, and Enter in a field could then open the
    // file prompt.
    browse->setAutoDefault(false);
    fileLayout->addWidget(m_file, 1);
    fileLayout->addWidget(browse);
    m_form->addRow("&File", m_fileRow);
    m_clamp = new QCheckBox("&Clamp values the signal cannot carry", this);
    named(m_clamp, "signalClamp", "Clamp values the signal cannot carry");
    m_form->addRow("", m_clamp);

    connect(m_kind, &QComboBox::activated, this, [this] {
        showKind();
        emit edited();
    });
    connect(m_value, &QComboBox::activated, this, &GeneratorEditor::edited);
    // Reports an edit only when the text was typed since the last setText(), so tabbing through an
    // untouched field stays silent.
    connect(m_value->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!m_filling && m_value->lineEdit()->isModified())
            emit edited();
    });
    for (QLineEdit* e : {m_minimum, m_maximum, m_period, m_step, m_wrap, m_seed, m_file})
        connect(e, &QLineEdit::editingFinished, this, [this, e] {
            if (!m_filling && e->isModified())
                emit edited();
        });
    connect(m_clamp, &QCheckBox::clicked, this, &GeneratorEditor::edited);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = m_prompt.fileToRead(this, "Values of " + m_name, QString(),
                                                 "Times and values (*.csv *.txt);;All files (*)");
        // An empty path means that no file was chosen; the old one stays.
        if (path.isEmpty())
            return;
        // setText() neither marks the field as modified nor fires editingFinished(), so the edit
        // has to be announced by hand.
        m_file->setText(path);
        emit edited();
    });
}

void GeneratorEditor::showGenerator(const DbcSignal* signal, const SignalGenerator& g)
{
    // Disabling the widget below can take the focus from a field and fire editingFinished() while
    // it still holds the previous signal's typed text. The flag keeps that from being reported as
    // an edit.
    m_filling = true;
    // The pointer is kept, not a copy, and generator() follows it later. The signal must therefore
    // live until the next call of this method.
    m_signal = signal;
    m_name = signal ? dbcText(signal->name) : QString();
    setEnabled(signal != nullptr);
    if (signal) {
        m_range->setText(rangeText(*signal));
        m_range->setAccessibleDescription(m_range->text());
        m_unit->setText(dbcText(signal->unit));
        m_unit->setAccessibleDescription(m_unit->text());
    }
    m_kind->setCurrentIndex(int(g.kind));
    m_value->clear();
    // The conditional makes a temporary vector, empty when there is no signal, and the range loop
    // keeps it alive to its end.
    for (const ValueDescription& d : signal ? signal->values : std::vector<ValueDescription>{})
        m_value->addItem(dbcText(d.text), QVariant::fromValue<qlonglong>(d.value));
    // Comes after the items, because the first one added to an empty box becomes current and puts
    // its own text into the edit line.
    m_value->setCurrentText(g.valueName.empty() ? number(g.value) : dbcText(g.valueName));
    m_value->setAccessibleName(signal ? "Value of " + m_name : QString("Value"));
    m_value->lineEdit()->setAccessibleName(m_value->accessibleName());  // where typing goes
    m_minimum->setText(number(g.minimum));
    m_maximum->setText(number(g.maximum));
    m_period->setText(number(g.periodMs));
    m_step->setText(number(g.step));
    m_wrap->setText(g.wrapAt ? number(*g.wrapAt) : QString());
    m_seed->setText(QString::number(g.seed));
    m_file->setText(QString::fromStdString(g.file));
    m_clamp->setChecked(g.clamp);
    m_filling = false;
    // Setting the index from code does not fire activated(), so the rows must be brought in line
    // explicitly.
    showKind();
}

void GeneratorEditor::showKind()
{
    const auto kind = GeneratorKind(m_kind->currentIndex());
    // The periodic kinds: these show a period besides the minimum and maximum.
    const bool wave = kind == GeneratorKind::Ramp || kind == GeneratorKind::Sine || kind == GeneratorKind::Square
                      || kind == GeneratorKind::Triangle;
    // Random and Toggle use the two limits but no period; Counter shares just the minimum field,
    // as its start value.
    const bool ranged = wave || kind == GeneratorKind::Random || kind == GeneratorKind::Toggle;
    m_form->setRowVisible(m_valueRow, kind == GeneratorKind::Constant);
    m_form->setRowVisible(m_minimum, ranged || kind == GeneratorKind::Counter);
    m_form->setRowVisible(m_maximum, ranged);
    m_form->setRowVisible(m_period, wave);
    m_form->setRowVisible(m_step, kind == GeneratorKind::Counter);
    m_form->setRowVisible(m_wrap, kind == GeneratorKind::Counter);
    m_form->setRowVisible(m_seed, kind == GeneratorKind::Random);
    m_form->setRowVisible(m_fileRow, kind == GeneratorKind::FromFile);
    // The same two fields serve several kinds under different labels: Toggle sends one value on
    // even frames and the other on odd ones.
    const QString first = kind == GeneratorKind::Counter  ? "Start valu&e"
                          : kind == GeneratorKind::Toggle ? "Even frames (M&inimum)"
                                                          : "M&inimum";
    const QString second = kind == GeneratorKind::Toggle ? "Odd frames (Ma&ximum)" : "Ma&ximum";
    if (auto* label = qobject_cast<QLabel*>(m_form->labelForField(m_minimum)))
        label->setText(first);
    if (auto* label = qobject_cast<QLabel*>(m_form->labelForField(m_maximum)))
        label->setText(second);
    // Kept in step with the label, since errors quote it: a bad minimum of a Counter is reported
    // as "Start value".
    m_minimum->setAccessibleName(QString(first).remove('&'));
    m_maximum->setAccessibleName(QString(second).remove('&'));
}

// Overwrites what the chosen kind reads, plus kind and clamp; other members of `g` keep what the
// caller put there. Without a signal it returns false and leaves `error` untouched.
bool GeneratorEditor::generator(SignalGenerator& g, QString& error) const
{
    if (!m_signal)
        return false;
    const DbcSignal& signal = *m_signal;
    g.kind = GeneratorKind(m_kind->currentIndex());
    g.clamp = m_clamp->isChecked();
    switch (g.kind) {
    case GeneratorKind::Constant: {
        const QString text = m_value->currentText().trimmed();
        g.valueName.clear();
        // Names are compared as displayed but stored as the database holds them. If two
        // descriptions show the same text, the last one wins.
        for (const ValueDescription& d : signal.values)
            if (dbcText(d.text) == text)
                g.valueName = d.text;
        // With a name found, g.value keeps its earlier number; text that matches no name must
        // parse as a number.
        if (!g.valueName.empty())
            return true;
        bool ok = false;
        g.value = QLocale::c().toDouble(text, &ok);
        if (!ok)
            error = QString("%1: \"%2\" is neither a number nor one of its value names.").arg(m_name, text);
        return ok;
    }
    case GeneratorKind::Counter:
        if (!readDouble(m_minimum, g.minimum, error) || !readDouble(m_step, g.step, error))
            return false;
        // A blank field leaves wrapAt unset. Otherwise emplace() creates the value first and
        // readDouble() fills it in place.
        g.wrapAt.reset();
        if (!m_wrap->text().trimmed().isEmpty() && !readDouble(m_wrap, g.wrapAt.emplace(), error))
            return false;
        return true;
    case GeneratorKind::FromFile:
        // The path is taken as typed; neither an empty one nor a missing file is refused here.
        g.file = m_file->text().trimmed().toStdString();
        return true;
    case GeneratorKind::Random: {
        bool ok = false;
        // Whole decimal numbers from 0 up; a minus sign or a fraction clears `ok`.
        g.seed = m_seed->text().trimmed().toULongLong(&ok);
        if (!ok) {
            error = QString("Seed: \"%1\" is not a whole number.").arg(m_seed->text());
            return false;
        }
        break;
    }
    default:
        break;
    }
    // Reached by the waves, Toggle and, once its seed is read, Random. Evaluation stops at the
    // first failure, so the error names the first bad field.
    return readDouble(m_minimum, g.minimum, error) && readDouble(m_maximum, g.maximum, error)
           && readDouble(m_period, g.periodMs, error);
}

