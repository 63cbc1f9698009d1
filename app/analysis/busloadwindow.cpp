/*
 * Shows bus figures and the controller's state, fed by two independent timers. The refresh timer
 * runs only while the window is visible and pulls rates, load and history from the shared
 * statistics. The poll timer follows the check box instead and goes on while the window is hidden.
 * Polling only sends the question: the answer comes back through statusReceived(), which updates
 * the health record and redraws the states. The health part is therefore redrawn on events, not on
 * the refresh tick.
 */
#include "app/analysis/busloadwindow.h"

#include "app/analysis/loadgraph.h"
#include "app/tools/valuelabel.h"
#include "capture/busstatistics.h"
#include "monitor/captureclock.h"
#include "settings/analysissettings.h"
#include "settings/settingsstore.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSettings>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

ValueLabel* valueLabel(QWidget* parent, const char* objectName, const QString& accessibleName)
{
    auto* label = new ValueLabel(accessibleName, parent, "-");
    label->setObjectName(objectName);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString percent(const std::optional<double>& value)
{
    // The value is already a percentage: 12.34 reads "12.3 %". An empty one means the load could
    // not be worked out, which is not the same as 0 %.
    return value ? QString("%1 %").arg(*value, 0, 'f', 1) : QStringLiteral("unknown (no bit rate)");
}

QString clockText(uint64_t micros)
{
    // Whole milliseconds since the epoch, shown as local time of day; the date is dropped, so a
    // change from yesterday looks like one from today.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(micros / 1000)).toString("HH:mm:ss");
}

} // namespace

BusLoadWindow::BusLoadWindow(const BusStatistics& stats, std::function<bool()> poll, QWidget* parent)
    : ToolWindow("BusLoad", parent, AnalysisKeys::BUS_WINDOW_GEOMETRY)
    , m_stats(stats)
    , m_poll(std::move(poll))
    , m_received(valueLabel(this, "receivedRate", "Received frames per second"))
    , m_sent(valueLabel(this, "sentRate", "Sent frames per second"))
    , m_load(valueLabel(this, "busLoad", "Bus load"))
    , m_peak(valueLabel(this, "peakLoad", "Peak load in the last minute"))
    , m_bitRate(valueLabel(this, "bitRate", "Bit rate"))
    , m_graph(new LoadGraph(this))
    , m_pollBox(new QCheckBox("&Poll controller status every second", this))
    , m_pollNote(new ValueLabel("Status poll", this))
{
    setObjectName("busLoadWindow");
    setWindowTitle("Bus Load and Health - Zentaro");
    setAccessibleName("Bus load and health");

    auto* figures = new QFormLayout;
    figures->addRow("Received frames/s:", m_received);
    figures->addRow("Sent frames/s:", m_sent);
    figures->addRow("Bus load:", m_load);
    figures->addRow("Peak load, last minute:", m_peak);
    figures->addRow("Bit rate:", m_bitRate);

    auto* health = new QGroupBox("Controller status", this);
    health->setObjectName("healthGroup");
    health->setAccessibleName("Controller status");
    auto* grid = new QGridLayout(health);
    m_pollBox->setObjectName("pollStatus");
    m_pollBox->setAccessibleName("Poll controller status every second");
    grid->addWidget(m_pollBox, 0, 0, 1, 3);
    for (int state = 0; state < ControllerHealth::STATES; ++state) {
        const QString name = ControllerHealth::STATE_NAMES[state];
        grid->addWidget(new QLabel(name + ":", health), state + 1, 0);
        // The object name is left empty here and set on the next line, since it carries the
        // state's number: state0, state1 and so on.
        m_states[size_t(state)] = valueLabel(health, "", name);
        m_states[size_t(state)]->setObjectName(QString("state%1").arg(state));
        m_changed[size_t(state)] = valueLabel(health, "", name + " last changed");
        m_changed[size_t(state)]->setObjectName(QString("stateChanged%1").arg(state));
        grid->addWidget(m_states[size_t(state)], state + 1, 1);
        grid->addWidget(m_changed[size_t(state)], state + 1, 2);
    }
    m_pollNote->setObjectName("pollNote");
    grid->addWidget(m_pollNote, ControllerHealth::STATES + 1, 0, 1, 3);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(figures);
    layout->addWidget(m_graph, 1);
    layout->addWidget(health);

    const auto settings = openSettingsStore();
    restorePlacement();
    // Connected before the stored choice is applied below, so that a stored "on" passes through
    // this handler and starts the poll timer. Connected later, the box would be ticked with
    // nothing polling.
    connect(m_pollBox, &QCheckBox::toggled, this, [this](bool on) {
        openSettingsStore()->setValue(AnalysisKeys::POLL_STATUS, on);
        setPolling(on);
    });
    m_pollBox->setChecked(settings->value(AnalysisKeys::POLL_STATUS, false).toBool());
    // A stored "off" leaves the box unchanged and emits no signal, so the labels need this first
    // fill of their own.
    showHealth();
}

bool BusLoadWindow::polling() const
{
    return m_pollTimer.isActive();
}

void BusLoadWindow::setPolling(bool on)
{
    // Starting a running basic timer restarts its interval, so there is never more than one poll
    // timer. The redraw that follows is for the note, whose text depends on the box.
    if (on)
        m_pollTimer.start(POLL_MS, this);
    else
        m_pollTimer.stop();
    showHealth();
}

void BusLoadWindow::refresh()
{
    // One time is used for all the figures, so the load, the peak and the graph describe the same
    // moment.
    const uint64_t now = captureMicros();
    const BusStatistics::Second last = m_stats.lastSecond(now);
    m_received->setText(QString::number(last.received));
    m_sent->setText(QString::number(last.sent));
    m_load->setText(percent(m_stats.loadPercent(last)));
    m_peak->setText(percent(m_stats.peakLoadPercent(now)));
    const auto rate = m_stats.bitRate();
    // Decimals appear only when the rate is no whole number of kbit/s: 500000 reads "500 kbit/s",
    // 83333 reads "83.333 kbit/s".
    m_bitRate->setText(rate ? QString("%1 kbit/s").arg(*rate / 1000.0, 0, 'f', *rate % 1000 ? 3 : 0)
                            : QStringLiteral("unknown"));
    m_graph->setLoads(m_stats.loadHistory(now, GRAPH_SECONDS));
}

void BusLoadWindow::statusReceived(uint8_t status, uint64_t atMicros)
{
    m_health.update(status, atMicros);
    showHealth();
}

void BusLoadWindow::channelClosed()
{
    // Reset first, then redraw: showHealth() reads the record as it stands.
    m_health.reset();
    showHealth();
}

void BusLoadWindow::showHealth()
{
    for (int state = 0; state < ControllerHealth::STATES; ++state) {
        const auto s = static_cast<ControllerHealth::State>(state);
        QLabel* label = m_states[size_t(state)];
        // Without a known status there is neither on nor off to show, so both columns are emptied
        // rather than left with old values.
        if (!m_health.known()) {
            label->setText("-");
            m_changed[size_t(state)]->clear();
            continue;
        }
        label->setText(m_health.active(s) ? "ON" : "off");
        QFont font = label->font();
        font.setBold(m_health.active(s));
        label->setFont(font);
        // Zero stands for no recorded change and leaves the cell blank instead of showing the
        // epoch as a time.
        const uint64_t changed = m_health.changedMicros(s);
        m_changed[size_t(state)]->setText(changed ? "since " + clockText(changed) : QString());
    }
    // The note tells apart why nothing is known: with the box off nobody is asking, with it on a
    // reply is still awaited. Once a reply is known, both cases show its time, as a reply can also
    // come without polling.
    if (!m_pollBox->isChecked())
        m_pollNote->setText(m_health.known() ? "Last reply " + clockText(m_health.lastReplyMicros())
                                             : "Not polled: turn polling on or press Status");
    else if (m_health.known())
        m_pollNote->setText("Last reply " + clockText(m_health.lastReplyMicros()));
    else
        m_pollNote->setText("Waiting for an open channel's reply");
}

void BusLoadWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
    m_refreshTimer.start(REFRESH_MS, this);
}

void BusLoadWindow::hideEvent(QHideEvent* event)
{
    // Only the display timer stops here; the poll timer is left to the check box.
    m_refreshTimer.stop();
    ToolWindow::hideEvent(event);
}

void BusLoadWindow::timerEvent(QTimerEvent* event)
{
    // Both timers arrive in this one handler and are told apart by their identifiers. The poll's
    // result is ignored, so a failed question is simply asked again a second later. m_poll must
    // hold a callable, as an empty std::function throws when called.
    if (event->timerId() == m_refreshTimer.timerId())
        refresh();
    else if (event->timerId() == m_pollTimer.timerId())
        m_poll();
    else
        QWidget::timerEvent(event);
}
