/*
 * Lets the operator set the conditions and times of a log and keeps the OK button locked while a
 * condition cannot be parsed. Each edit runs check(), which puts both lines through
 * conditionProblem() and shows the first problem found. The caller reads triggers() once the
 * dialog is accepted.
 */
#include "app/tools/logtriggerdialog.h"

#include "app/tools/valuelabel.h"

#include "trigger/triggercondition.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QDoubleSpinBox* secondsBox(double value, const QString& name, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    // Range and decimals come before the value, because the box fits a value to the limits in
    // force when it is set: 5000 opens as 3600, and 1.26 as 1.3.
    box->setRange(0, 3600);
    box->setDecimals(1);
    box->setSuffix(" s");
    box->setValue(value);
    box->setAccessibleName(name);
    return box;
}

}  // namespace

QString conditionProblem(const QString& text)
{
    // An empty line, or one of spaces only, means no condition and is therefore no problem; it
    // never reaches the parser.
    if (text.trimmed().isEmpty())
        return {};
    const ConditionResult parsed = parseCondition(text.trimmed().toStdString(), nullptr);
    return parsed.condition ? QString() : QString::fromStdString(parsed.error);
}

LogTriggerDialog::LogTriggerDialog(const LogTriggers& last, QWidget* parent)
    : QDialog(parent)
    , m_start(new QLineEdit(last.startOn, this))
    , m_stop(new QLineEdit(last.stopOn, this))
    , m_pre(secondsBox(last.preSeconds, "Keep before the start, seconds", this))
    , m_post(secondsBox(last.postSeconds, "Go on after the stop, seconds", this))
    , m_problem(new ValueLabel("Problem", this))
{
    setObjectName("logTriggerDialog");
    setWindowTitle("Log to File - Zentaro");
    m_start->setObjectName("logStartOn");
    m_start->setAccessibleName("Start on");
    m_start->setPlaceholderText("the first frame, e.g. 7DF#02?? or 18FEF100:1FFFF00");
    m_start->setClearButtonEnabled(true);
    m_stop->setObjectName("logStopOn");
    m_stop->setAccessibleName("Stop on");
    m_stop->setPlaceholderText("Stop log, e.g. 123#R");
    m_stop->setClearButtonEnabled(true);
    m_pre->setObjectName("logPre");
    m_post->setObjectName("logPost");
    m_problem->setObjectName("logTriggerProblem");
    m_problem->setWordWrap(true);

    auto* intro = new QLabel("Log every listed frame, or only from a frame that matches until one that matches: "
                             "an identifier in hex, with :MASK, and #DATA with ?? for any byte or #R for a "
                             "remote frame.",
                             this);
    intro->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow("&Start on:", m_start);
    form->addRow("&Before the start:", m_pre);
    form->addRow("S&top on:", m_stop);
    form->addRow("&After the stop:", m_post);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Owned by the button box; it must be set before the first check(), which enables or disables
    // it.
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setText("Start &Log");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    // Measured in characters, so the width grows with the font.
    setMinimumWidth(fontMetrics().averageCharWidth() * 72);
    connect(m_start, &QLineEdit::textChanged, this, &LogTriggerDialog::check);
    connect(m_stop, &QLineEdit::textChanged, this, &LogTriggerDialog::check);
    // The lines got their text before textChanged was connected, so the offered conditions have to
    // be checked once by hand. This needs m_problem and m_ok in place.
    check();
}

void LogTriggerDialog::check()
{
    QString problem;
    // One problem at a time: with both lines wrong the start is reported, and the stop only once
    // the start parses.
    if (const QString start = conditionProblem(m_start->text()); !start.isEmpty())
        problem = "Start on: " + start;
    else if (const QString stop = conditionProblem(m_stop->text()); !stop.isEmpty())
        problem = "Stop on: " + stop;
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    // Locked exactly while a problem is shown, so an accepted dialog holds conditions that are
    // empty or were parsed.
    m_ok->setEnabled(problem.isEmpty());
}

LogTriggers LogTriggerDialog::triggers() const
{
    // Trimmed as in conditionProblem(), so the text handed out is the text that was checked: "
    // 123#R " becomes "123#R". The values follow the field order of LogTriggers.
    return {m_start->text().trimmed(), m_stop->text().trimmed(), m_pre->value(), m_post->value()};
}
