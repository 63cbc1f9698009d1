// Edits a message row of the transmit table: the multiplexor value, a generator per
// signal in physical values (a value-table name where the database gives them), the
// checksum, and the bytes the row sends. Every change goes to the row through `apply`,
// which binds it to the loaded databases; a change it refuses is shown and undone.
#pragma once

#include "protocol/canframe.h"
#include "sending/signalrowspec.h"

#include <QWidget>

#include <functional>

class ChecksumEditor;
class GeneratorEditor;
class Prompt;
class QComboBox;
class QLabel;
class QTableWidget;
struct DbcMessage;
struct DbcSignal;

class SignalRowEditor final : public QWidget {
    Q_OBJECT

public:
    struct Applied {
        QString error;   // why the row cannot send this; empty when it took it
        CanFrame frame;  // the first frame it makes now
    };
    using Apply = std::function<Applied(const SignalRowSpec& spec)>;

    SignalRowEditor(Apply apply, Prompt& prompt, QWidget* parent = nullptr);

    // `message` null when no loaded database defines the row's message.
    void showRow(const DbcMessage* message, const SignalRowSpec& spec, const CanFrame& frame);
    // Picks the signal the generator fields edit; false when the table has none of that name.
    bool selectSignal(const QString& name);
    [[nodiscard]] QString problem() const;
    // The bytes the row sent last, while it runs.
    void showBytes(const CanFrame& frame);

private:
    void fillTable();
    void fillSignal();
    void commit();
    void showText(QLabel* label, const QString& text);
    [[nodiscard]] const DbcSignal* currentSignal() const;

    Apply m_apply;
    const DbcMessage* m_message = nullptr;
    SignalRowSpec m_spec;
    CanFrame m_frame;
    QString m_current;  // the signal the fields edit
    bool m_filling = false;

    QLabel* m_title;
    QComboBox* m_mux;
    QLabel* m_muxLabel;
    QTableWidget* m_signals;
    GeneratorEditor* m_generator;
    ChecksumEditor* m_checksum;
    QLabel* m_bytes;
    QLabel* m_status;
};
