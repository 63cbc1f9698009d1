// The fields of one signal's generator in a message row: its kind and the values that
// kind takes, in the signal's physical unit, with the range the signal allows.
#pragma once

#include "sending/signalgenerator.h"

#include <QWidget>

class Prompt;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
struct DbcSignal;

class GeneratorEditor final : public QWidget {
    Q_OBJECT

public:
    GeneratorEditor(Prompt& prompt, QWidget* parent = nullptr);

    // Texts for the signal table: the kind's name, what the generator sends, where the
    // signal's values may lie.
    [[nodiscard]] static QString kindText(GeneratorKind kind);
    [[nodiscard]] static QString summary(const SignalGenerator& generator, const DbcSignal& signal);
    [[nodiscard]] static QString rangeText(const DbcSignal& signal);

    // `signal` null: nothing to edit.
    void showGenerator(const DbcSignal* signal, const SignalGenerator& generator);
    // What the fields say for the signal shown; false, with the reason, when a number is not one.
    [[nodiscard]] bool generator(SignalGenerator& generator, QString& error) const;

signals:
    // The operator changed a field.
    void edited();

private:
    void showKind();

    Prompt& m_prompt;
    const DbcSignal* m_signal = nullptr;
    QString m_name;
    bool m_filling = false;
    QFormLayout* m_form;
    QComboBox* m_kind;
    QComboBox* m_value;
    QWidget* m_valueRow;  // the value with its unit
    QLabel* m_unit;
    QLabel* m_range;
    QLineEdit* m_minimum;
    QLineEdit* m_maximum;
    QLineEdit* m_period;
    QLineEdit* m_step;
    QLineEdit* m_wrap;
    QLineEdit* m_seed;
    QLineEdit* m_file;
    QWidget* m_fileRow;  // the file with its Browse button
    QCheckBox* m_clamp;
};
