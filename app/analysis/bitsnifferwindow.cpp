/*
 * Shows a sniffer's per-bit records in a scrolling grid and keeps them moving while the window is
 * visible. The window owns the sniffer and subscribes it to the capture pipeline from construction
 * to destruction, so it goes on sniffing while hidden. The grid holds a reference to the same
 * sniffer and repaints only what refresh() hands it a time for. That time comes from nowMicros(),
 * which both the painting and the noise learning use, so the two agree on what "now" means.
 */
#include "app/analysis/bitsnifferwindow.h"

#include "app/analysis/bitgrid.h"
#include "app/tools/valuelabel.h"
#include "capture/capturepipeline.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimerEvent>
#include <QVBoxLayout>

BitSnifferWindow::BitSnifferWindow(CapturePipeline& capture, QWidget* owner)
    : ToolWindow("BitSniffer", owner)
    , m_capture(capture)
    , m_grid(new BitGrid(m_sniffer))
    , m_noiseSeconds(new QSpinBox(this))
    , m_hideQuiet(new QCheckBox("&Hide identifiers with nothing but noise", this))
    , m_status(new ValueLabel("Sniffer status", this))
{
    setObjectName("bitSnifferWindow");
    setWindowTitle("Bit Sniffer");
    setAccessibleName("Bit sniffer");

    auto* mark = new QPushButton("Mark as &Noise", this);
    mark->setObjectName("markNoiseButton");
    mark->setToolTip("Every bit that changes in the next seconds, without your doing, is noise from then on");
    mark->setAutoDefault(false);
    m_noiseSeconds->setObjectName("noiseSeconds");
    m_noiseSeconds->setAccessibleName("Learn noise for, seconds");
    m_noiseSeconds->setRange(1, 600);
    m_noiseSeconds->setValue(5);
    m_noiseSeconds->setPrefix("for ");
    m_noiseSeconds->setSuffix(" s");
    auto* forget = new QPushButton("&Forget Noise", this);
    forget->setObjectName("forgetNoiseButton");
    forget->setAutoDefault(false);
    m_hideQuiet->setObjectName("hideQuiet");
    m_status->setObjectName("snifferStatus");

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("bitGridScroll");
    scroll->setAccessibleName("Payload bits");
    // The grid was made without a parent; the scroll area takes ownership of it here.
    scroll->setWidget(m_grid);
    scroll->setBackgroundRole(QPalette::Base);

    auto* options = new QHBoxLayout;
    options->addWidget(mark);
    options->addWidget(m_noiseSeconds);
    options->addWidget(forget);
    options->addWidget(m_hideQuiet);
    options->addStretch();
    options->addWidget(m_status);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(options);
    layout->addWidget(scroll, 1);

    connect(mark, &QPushButton::clicked, this, &BitSnifferWindow::markNoise);
    connect(forget, &QPushButton::clicked, this, [this] {
        m_sniffer.forgetNoise();
        refresh();
    });
    connect(m_hideQuiet, &QCheckBox::toggled, m_grid, &BitGrid::setHideQuiet);

    // The pipeline gets the address of a member, so the destructor has to take it back, and the
    // pipeline must outlive this window.
    m_capture.subscribe(&m_sniffer);
    restorePlacement(QSize(m_grid->sizeHint().width() + 40, 480));
}

BitSnifferWindow::~BitSnifferWindow()
{
    m_capture.unsubscribe(&m_sniffer);
}

uint64_t BitSnifferWindow::nowMicros()
{
    // A changed newest stamp restarts the stopwatch, and so does the very first call, when it has
    // never run. Between frames the stamp stays and the stopwatch carries the time on: with a
    // newest stamp of 5'000'000, a call 250 ms later gives 5'250'000.
    if (m_sniffer.lastMicros() != m_newest || !m_sinceNewest.isValid()) {
        m_newest = m_sniffer.lastMicros();
        m_sinceNewest.start();
    }
    return m_newest + static_cast<uint64_t>(m_sinceNewest.nsecsElapsed() / 1000);
}

void BitSnifferWindow::markNoise()
{
    // The box counts seconds, the sniffer microseconds: 5 becomes 5'000'000.
    m_sniffer.learnNoise(nowMicros(), uint64_t(m_noiseSeconds->value()) * 1'000'000);
    refresh();
}

void BitSnifferWindow::refresh()
{
    const uint64_t now = nowMicros();
    m_grid->refresh(now);
    QString status = QStringLiteral("%1 identifiers").arg(m_sniffer.records().size());
    if (m_sniffer.learning(now))
        status = QStringLiteral("Learning noise... ") + status;
    m_status->setText(status);
}

void BitSnifferWindow::showEvent(QShowEvent* event)
{
    // Painted at once, as the first timer tick comes only after REFRESH_MS.
    refresh();
    m_timer.start(REFRESH_MS, this);
    ToolWindow::showEvent(event);
}

void BitSnifferWindow::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    ToolWindow::hideEvent(event);
}

void BitSnifferWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        refresh();
    else
        ToolWindow::timerEvent(event);
}
