// The checksum part of a message row: which signal holds it, its kind (the custom
// CRC's polynomial, initial value and final XOR), the data ID and the bytes covered.
#pragma once

#include "sending/signalrowspec.h"

#include <QGroupBox>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;

class ChecksumEditor final : public QGroupBox {
    Q_OBJECT

public:
    explicit ChecksumEditor(QWidget* parent = nullptr);

    // `signalNames`: the signals that can hold it with the row's multiplexor value.
    void showChecksum(const QStringList& signalNames, const RowChecksum& checksum);
    // What the fields say; nothing, with the reason in `error`, when a number is not one.
    [[nodiscard]] std::optional<RowChecksum> checksum(QString& error) const;

signals:
    // The operator changed a field.
    void edited();

private:
    void showKind();

    QFormLayout* m_form;
    QComboBox* m_signal;
    QComboBox* m_kind;
    QLineEdit* m_poly;
    QLineEdit* m_init;
    QLineEdit* m_xorOut;
    QCheckBox* m_reflected;
    QComboBox* m_dataIdBytes;
    QLineEdit* m_dataId;
    QComboBox* m_place;
    QLineEdit* m_bytes;
};
