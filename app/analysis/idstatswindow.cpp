/*
 * Puts the identifier model in a sortable table, with a fade setting above it and a note for
 * tick-based times. While the window is shown a timer drives refresh, which passes the time mode
 * and the capture clock's time to the model and then updates the count. Hiding the window stops
 * the timer, so the table costs no sorting while out of sight. A changed fade time goes to the
 * model and the settings store at once.
 */
#include "app/analysis/idstatswindow.h"

#include "app/analysis/changedbytesdelegate.h"
#include "app/analysis/idstatsmodel.h"
#include "app/tools/valuelabel.h"
#include "monitor/captureclock.h"
#include "settings/analysissettings.h"
#include "settings/settingsstore.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

IdStatsWindow::IdStatsWindow(const IdStatistics& stats, QWidget* parent)
    : ToolWindow("Identifiers", parent, AnalysisKeys::ID_WINDOW_GEOMETRY)
    , m_model(new IdStatsModel(stats, this))
    , m_table(new QTableView(this))
    , m_fade(new QSpinBox(this))
    , m_summary(new ValueLabel("Identifier count", this))
    , m_tickNote(new ValueLabel("Times are per receive tick", this,
                                "Times are per receive tick: only the mean period is shown."))
{
    setObjectName("identifierWindow");
    setWindowTitle("Identifiers on the Bus - Zentaro");
    setAccessibleName("Identifiers on the bus");

    m_table->setObjectName("identifierTable");
    m_table->setAccessibleName("Identifiers");
    m_table->setAccessibleDescription("One row per identifier and direction; bytes changed within the last second are highlighted");
    m_table->setModel(m_model);
    // The view does not take ownership of a delegate, so the table is given as its parent to
    // delete it.
    m_table->setItemDelegateForColumn(IdStatsModel::DATA, new ChangedBytesDelegate(m_table));
    m_table->setSortingEnabled(true);
    // Reaches the model's sort, which stores the column; later refreshes sort by it again.
    m_table->sortByColumn(IdStatsModel::IDENTIFIER, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    // Fixed heights spare the header from measuring row contents as the table is refreshed.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // The figures take what they need, their headers whole; the table's spare room stays at the right.
    m_table->horizontalHeader()->setStretchLastSection(false);
    const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    m_table->setColumnWidth(IdStatsModel::DIRECTION, digit * 5);
    m_table->setColumnWidth(IdStatsModel::IDENTIFIER, digit * 11);
    m_table->setColumnWidth(IdStatsModel::DLC, digit * 5);
    m_table->setColumnWidth(IdStatsModel::DATA, digit * 26);
    // Relies on the enum keeping Count to Last seen together. The wider of ten digits and the
    // header's own need wins.
    for (int column = IdStatsModel::COUNT; column <= IdStatsModel::AGE; ++column)
        m_table->setColumnWidth(column, std::max(digit * 10, m_table->horizontalHeader()->sectionSizeHint(column)));

    auto* fadeLabel = new QLabel("&Fade rows not seen for", this);
    m_fade->setObjectName("fadeSeconds");
    m_fade->setAccessibleName("Fade rows not seen for, seconds");
    m_fade->setRange(0, 3600);
    m_fade->setSuffix(" s");
    // Qt shows this text in place of the minimum, 0, which is also the value that turns fading off
    // in the model.
    m_fade->setSpecialValueText("never");
    fadeLabel->setBuddy(m_fade);
    m_summary->setObjectName("identifierSummary");
    m_tickNote->setObjectName("tickTimesNote");
    m_tickNote->hide();

    auto* options = new QHBoxLayout;
    options->addWidget(fadeLabel);
    options->addWidget(m_fade);
    options->addStretch();
    options->addWidget(m_summary);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(options);
    layout->addWidget(m_tickNote);
    layout->addWidget(m_table, 1);

    const auto settings = openSettingsStore();
    m_fade->setValue(settings->value(AnalysisKeys::ID_FADE_SECONDS, DEFAULT_FADE_SECONDS).toInt());
    // The stored value is set before the signal is connected, so loading it does not write it back
    // or refresh early; the model must therefore be told here. Seconds become microseconds: 5
    // gives 5,000,000.
    m_model->setFadeAfter(uint64_t(m_fade->value()) * 1'000'000);
    connect(m_fade, &QSpinBox::valueChanged, this, [this](int seconds) {
        m_model->setFadeAfter(uint64_t(seconds) * 1'000'000);
        openSettingsStore()->setValue(AnalysisKeys::ID_FADE_SECONDS, seconds);
        refresh();
    });
    resize(digit * 150, fontMetrics().height() * 30);
    // Comes after resize, so the default size does not override a restored placement.
    restorePlacement();
}

void IdStatsWindow::refresh()
{
    // An unset function counts as false, meaning frames carry their own times.
    const bool tickTimes = m_tickTimes && m_tickTimes();
    // Set before the model's refresh, because the sort keys for minimum, maximum and jitter depend
    // on it.
    m_model->setTickTimes(tickTimes);
    m_tickNote->setVisible(tickTimes);
    m_model->refresh(captureMicros());
    m_summary->setText(QString("%1 identifiers").arg(m_model->rowCount()));
}

void IdStatsWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The timer first fires after a full interval; refreshing now avoids showing old figures until
    // then.
    refresh();
    m_timer.start(REFRESH_MS, this);
}

void IdStatsWindow::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    ToolWindow::hideEvent(event);
}

void IdStatsWindow::timerEvent(QTimerEvent* event)
{
    // Timers other than the refresh timer are left to the base class.
    if (event->timerId() == m_timer.timerId())
        refresh();
    else
        QWidget::timerEvent(event);
}
