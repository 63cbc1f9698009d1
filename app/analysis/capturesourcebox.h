// One side of a capture comparison as the operator chooses it: a capture file, or a
// stretch of the frame list in seconds after its first frame.
#pragma once

#include <QGroupBox>

class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QWidget;

class CaptureSourceBox final : public QGroupBox {
    Q_OBJECT

public:
    // `side` names it: "A" or "B".
    CaptureSourceBox(const QString& side, QWidget* parent);

    [[nodiscard]] bool isFile() const;
    [[nodiscard]] QString path() const;
    [[nodiscard]] double fromSeconds() const;
    [[nodiscard]] double toSeconds() const;

    void chooseFile(const QString& path);
    void chooseStretch(double fromSeconds, double toSeconds);

signals:
    // Browse... was pressed: the window asks for the file through its prompt.
    void browse();

private:
    void showSource();

    QComboBox* m_source;
    QWidget* m_fileRow;
    QLineEdit* m_path;
    QWidget* m_stretchRow;
    QDoubleSpinBox* m_from;
    QDoubleSpinBox* m_to;
};
