/*
 * Shows a message row's checksum settings as form fields and reads them back. showChecksum() fills
 * the fields and checksum() builds a new RowChecksum from them; in both directions the first entry
 * of the signal box stands for no checksum. showKind() derives the visible rows from the boxes,
 * and a hidden field keeps its text. Changes by the operator are reported through edited(), while
 * filling the fields from code stays silent.
 */
#include "app/sending/checksumeditor.h"

#include "sending/signalrowtext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>

namespace {

// In ChecksumKind's order.
const char* const KIND_NAMES[] = {"CRC-8 SAE J1850", "CRC-8 AUTOSAR (0x2F)", "CRC-8, own polynomial",
                                  "XOR of the bytes", "Sum of the bytes"};
// Sits at index 0 of the signal box; showKind() and checksum() test for that index, not for this
// text.
const char* const NO_CHECKSUM = "(none)";

// Pads with zeros and upper-cases the digits before the prefix is added, so the x stays small: 47
// gives 0x2F, and with four digits 0x002F.
QString hexByte(unsigned value, int digits = 2)
{
    return "0x" + QString("%1").arg(value, digits, 16, QChar('0')).toUpper();
}

// A whole number up to limit, decimal or with 0x in hex.
bool readNumber(const QLineEdit* edit, unsigned limit, unsigned& value, QString& error)
{
    bool ok = false;
    // Base 0 lets the prefix choose the base. Empty text or a minus sign clears `ok`; 0x100
    // converts but then fails a limit of 0xFF, and the message names 255 as the limit.
    value = edit->text().trimmed().toUInt(&ok, 0);
    if (ok && value <= limit)
        return true;
    error = QString("%1: \"%2\" is not a number from 0 to %3.").arg(edit->accessibleName(), edit->text()).arg(limit);
    return false;
}

}  // namespace

ChecksumEditor::ChecksumEditor(QWidget* parent) : QGroupBox("C&hecksum", parent)
{
    setObjectName("checksumEditor");
    setAccessibleName("Checksum");
    m_form = new QFormLayout(this);
    // The accessible name is the label without its mnemonic mark, and readNumber() uses it to name
    // the field in an error.
    const auto add = [this](const QString& label, QWidget* field, const char* name) {
        field->setObjectName(name);
        field->setAccessibleName(QString(label).remove('&'));
        m_form->addRow(label, field);
    };
    m_signal = new QComboBox(this);
    add("Signal", m_signal, "checksumSignal");
    m_kind = new QComboBox(this);
    // The index is cast to ChecksumKind and back, so the items must keep the enum's order.
    for (const char* name : KIND_NAMES)
        m_kind->addItem(name);
    add("&Kind", m_kind, "checksumKind");
    m_poly = new QLineEdit(this);
    add("Polynomial", m_poly, "checksumPoly");
    m_init = new QLineEdit(this);
    add("Initial value", m_init, "checksumInit");
    m_xorOut = new QLineEdit(this);
    add("Final XOR", m_xorOut, "checksumXorOut");
    m_reflected = new QCheckBox("Reflected (least significant bit first)", this);
    add("", m_reflected, "checksumReflected");
    // The empty row label gave this box an empty accessible name, so it is set again here.
    m_reflected->setAccessibleName("Reflected");
    m_dataIdBytes = new QComboBox(this);
    // The index is used as the number of data ID bytes, 0 to 2, so these items cannot be
    // reordered.
    m_dataIdBytes->addItems({"None", "1 byte (low)", "2 bytes (low, then high)"});
    add("Data ID", m_dataIdBytes, "checksumDataIdBytes");
    m_dataIdBytes->setAccessibleName("Data ID bytes");
    m_dataId = new QLineEdit(this);
    add("Data ID value", m_dataId, "checksumDataId");
    m_place = new QComboBox(this);
    m_place->addItems({"Before the covered bytes", "After the covered bytes"});
    add("Data ID goes", m_place, "checksumDataIdPlace");
    m_bytes = new QLineEdit(this);
    m_bytes->setPlaceholderText("every byte the checksum does not touch");
    add("B&ytes covered", m_bytes, "checksumBytes");
    m_bytes->setToolTip("Byte numbers 0 to 7 and ranges separated by spaces, e.g. 0-6; empty: every other byte");

    // activated() comes from the operator's choice and not from setCurrentIndex(), so
    // showChecksum() does not set off edited().
    for (QComboBox* box : {m_signal, m_kind, m_dataIdBytes, m_place})
        connect(box, &QComboBox::activated, this, [this] {
            showKind();
            emit edited();
        });
    // editingFinished() also comes when a field is merely left. The modified flag, which setText()
    // clears, tells typing from passing through; clearing it here keeps the next visit from
    // reporting the same edit again.
    for (QLineEdit* edit : {m_poly, m_init, m_xorOut, m_dataId, m_bytes})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
            if (edit->isModified())
                emit edited();
            edit->setModified(false);
        });
    connect(m_reflected, &QCheckBox::clicked, this, &ChecksumEditor::edited);
}

void ChecksumEditor::showChecksum(const QStringList& signalNames, const RowChecksum& checksum)
{
    m_signal->clear();
    m_signal->addItem(NO_CHECKSUM);
    m_signal->addItems(signalNames);
    // findText() gives -1 for a signal that is not among the names; the max() below turns that
    // into 0, the entry for no checksum.
    const int index = checksum.signal.empty() ? 0 : m_signal->findText(QString::fromStdString(checksum.signal));
    m_signal->setCurrentIndex(std::max(index, 0));
    const ChecksumSpec& spec = checksum.spec;
    m_kind->setCurrentIndex(int(spec.kind));
    m_poly->setText(hexByte(spec.crc.poly));
    m_init->setText(hexByte(spec.crc.init));
    m_xorOut->setText(hexByte(spec.crc.xorOut));
    m_reflected->setChecked(spec.crc.reflected);
    m_dataIdBytes->setCurrentIndex(spec.dataIdBytes);
    m_dataId->setText(hexByte(spec.dataId, 4));
    m_place->setCurrentIndex(spec.dataIdPlace == DataIdPlace::After ? 1 : 0);
    // An empty field stands for coverOthers, and checksum() reads it back the same way.
    m_bytes->setText(checksum.coverOthers ? QString() : QString::fromStdString(coveredBytesText(spec.coveredBytes)));
    showKind();
}

void ChecksumEditor::showKind()
{
    // Everything else depends on a signal being chosen: without one, even a custom kind or a data
    // ID left in the boxes shows no rows.
    const bool on = m_signal->currentIndex() > 0;
    const bool custom = on && m_kind->currentIndex() == int(ChecksumKind::Crc8Custom);
    const bool dataId = on && m_dataIdBytes->currentIndex() > 0;
    for (QWidget* field : {static_cast<QWidget*>(m_kind), static_cast<QWidget*>(m_dataIdBytes),
                           static_cast<QWidget*>(m_bytes)})
        m_form->setRowVisible(field, on);
    for (QWidget* field : {static_cast<QWidget*>(m_poly), static_cast<QWidget*>(m_init),
                           static_cast<QWidget*>(m_xorOut), static_cast<QWidget*>(m_reflected)})
        m_form->setRowVisible(field, custom);
    m_form->setRowVisible(m_dataId, dataId);
    m_form->setRowVisible(m_place, dataId);
}

std::optional<RowChecksum> ChecksumEditor::checksum(QString& error) const
{
    RowChecksum checksum;
    // No checksum is a valid answer, returned as a default RowChecksum; nullopt is kept for fields
    // that cannot be read.
    if (m_signal->currentIndex() <= 0)
        return checksum;
    checksum.signal = m_signal->currentText().toStdString();
    ChecksumSpec& spec = checksum.spec;
    spec.kind = ChecksumKind(m_kind->currentIndex());
    // The CRC fields are read for the custom kind alone, so text left in them while hidden cannot
    // make another kind fail.
    if (spec.kind == ChecksumKind::Crc8Custom) {
        unsigned poly = 0, init = 0, xorOut = 0;
        if (!readNumber(m_poly, 0xFF, poly, error) || !readNumber(m_init, 0xFF, init, error)
            || !readNumber(m_xorOut, 0xFF, xorOut, error))
            return std::nullopt;
        // The limit of 0xFF above means these casts lose no bits.
        spec.crc = {uint8_t(poly), uint8_t(init), uint8_t(xorOut), m_reflected->isChecked()};
    }
    spec.dataIdBytes = uint8_t(m_dataIdBytes->currentIndex());
    if (spec.dataIdBytes > 0) {
        unsigned id = 0;
        // The limit follows the width chosen: 0x1234 is refused with one byte and taken with two.
        if (!readNumber(m_dataId, spec.dataIdBytes == 1 ? 0xFF : 0xFFFF, id, error))
            return std::nullopt;
        spec.dataId = uint16_t(id);
        spec.dataIdPlace = m_place->currentIndex() == 1 ? DataIdPlace::After : DataIdPlace::Before;
    }
    const QString bytes = m_bytes->text().trimmed();
    checksum.coverOthers = bytes.isEmpty();
    if (!checksum.coverOthers && !parseCoveredBytes(bytes.toStdString(), spec.coveredBytes)) {
        error = QString("Bytes covered: \"%1\" is not byte numbers 0 to 7 and ranges (e.g. 0-6).").arg(bytes);
        return std::nullopt;
    }
    return checksum;
}
