// Asks when a Log to file records: start and stop conditions (checked as they are
// typed) and the times before the start and after the stop.
#pragma once

#include "app/tools/prompt.h"

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ValueLabel;

class LogTriggerDialog final : public QDialog {
    Q_OBJECT

public:
    LogTriggerDialog(const LogTriggers& last, QWidget* parent);

    [[nodiscard]] LogTriggers triggers() const;

private:
    void check();

    QLineEdit* m_start;
    QLineEdit* m_stop;
    QDoubleSpinBox* m_pre;
    QDoubleSpinBox* m_post;
    ValueLabel* m_problem;
    QPushButton* m_ok;
};

// Why a condition cannot be used, or empty when it can (or is empty).
[[nodiscard]] QString conditionProblem(const QString& text);
