/*
 * Wires capture statistics, tool windows, shortcuts and the frame list's time column together, all
 * in the constructor. The two statistics objects subscribe to the capture at once, so they gather
 * data whether or not a window is open; the windows are built later by factories handed to the
 * tool row and read those same objects. Channel signals set the bit rate on opening and pass
 * status replies and closing to the bus load window if it exists. The time mode is restored from
 * the settings here and written back when the header menu changes it.
 */
#include "app/analysis/analysistools.h"

#include "app/analysis/busloadwindow.h"
#include "app/analysis/idstatswindow.h"
#include "app/framelist/findwindow.h"
#include "app/framelist/framelistview.h"
#include "app/tools/toolrow.h"
#include "capture/capturepipeline.h"
#include "capture/channelbitrate.h"
#include "channel/adapterchannel.h"
#include "monitor/framemonitor.h"
#include "monitor/rowcopy.h"
#include "monitor/rowtext.h"
#include "settings/analysissettings.h"
#include "settings/settingsstore.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>

#include <utility>

namespace {

// Keys into the tool row: a window is registered under one of these and looked up by the same one,
// so each lookup must name the type that its factory makes.
const QString IDENTIFIERS = QStringLiteral("identifiersButton");
const QString BUS_LOAD = QStringLiteral("busLoadButton");
const QString FIND = QStringLiteral("findButton");

}  // namespace

AnalysisTools::AnalysisTools(const ToolContext& context, ToolRow& row, std::function<QString()> shownCapture)
    : m_context(context), m_row(row), m_shownCapture(std::move(shownCapture))
{
    QWidget* owner = &context.owner;
    context.capture.subscribe(&m_idStats);
    context.capture.subscribe(&m_busStats);

    // The factories run when a window is first wanted, possibly long after this constructor has
    // returned, so they capture `this` and the owner pointer and use nothing of the parameters
    // `context` and `row`.
    row.addWindow(ToolGroup::Views, "&Find...", FIND, QKeySequence(Qt::CTRL | Qt::Key_F), [this, owner] {
        return new FindWindow(m_context.monitor.frames(), m_context.frameList, owner);
    });
    row.addWindow(ToolGroup::Views, "&Identifiers...", IDENTIFIERS, QKeySequence(Qt::CTRL | Qt::Key_I),
                  [this, owner] {
                      auto* window = new IdStatsWindow(m_idStats, owner);
                      // Live frames through a driver that cannot time bytes carry their receive tick's time.
                      window->setTickTimes(
                          [this] { return !m_context.channel.timesBytes() && m_shownCapture().isEmpty(); });
                      return window;
                  });
    row.addWindow(ToolGroup::Views, "Bus &Load...", BUS_LOAD, QKeySequence(Qt::CTRL | Qt::Key_B), [this, owner] {
        return new BusLoadWindow(m_busStats, [this] { return m_context.channel.pollStatus(); }, owner);
    });
    // F3 and Shift+F3 go through findWindow(), so they work, and make the window, even when Find
    // was not opened before.
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), owner);
    connect(next, &QShortcut::activated, this, [this] { findWindow().findNext(); });
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), owner);
    connect(previous, &QShortcut::activated, this, [this] { findWindow().findPrevious(); });

    FrameListView* frameList = &context.frameList;
    // Limited to the frame list and its children, so that Ctrl+C in a text field elsewhere keeps
    // its own meaning.
    auto* copy = new QShortcut(QKeySequence::Copy, frameList, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this] { copySelection(false); });
    auto* copyCandump = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), frameList, nullptr, nullptr,
                                      Qt::WidgetWithChildrenShortcut);
    connect(copyCandump, &QShortcut::activated, this, [this] { copySelection(true); });

    QHeaderView* header = frameList->header();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &AnalysisTools::showTimeMenu);
    // A missing or non-numeric entry reads as 0. That, like a number outside the known modes,
    // leaves the model in the mode it started with.
    const int mode = openSettingsStore()->value(AnalysisKeys::TIME_MODE, 0).toInt();
    if (mode > 0 && mode < TIME_MODES) {
        context.monitor.frames().setTimeMode(static_cast<TimeMode>(mode));
        fitTimeColumn();
    }

    connect(&context.channel, &AdapterChannel::opened, this, &AnalysisTools::channelOpened);
    connect(&context.channel, &AdapterChannel::closed, this, &AnalysisTools::channelClosed);
    connect(&context.channel, &AdapterChannel::statusReplied, this, [this](quint8 status, quint64 atMicros) {
        // Looks the window up without making it: a status reply must not bring up a window the
        // user never asked for.
        if (BusLoadWindow* window = m_row.existing<BusLoadWindow>(BUS_LOAD))
            window->statusReceived(status, atMicros);
    });
}

AnalysisTools::~AnalysisTools()
{
    // Must happen in the body: the statistics are members, destroyed right after it, and the
    // capture would be left with pointers to dead objects.
    m_context.capture.unsubscribe(&m_busStats);
    m_context.capture.unsubscribe(&m_idStats);
}

IdStatsWindow& AnalysisTools::identifierWindow()
{
    return m_row.window<IdStatsWindow>(IDENTIFIERS);
}

BusLoadWindow& AnalysisTools::busLoadWindow()
{
    return m_row.window<BusLoadWindow>(BUS_LOAD);
}

FindWindow& AnalysisTools::findWindow()
{
    return m_row.window<FindWindow>(FIND);
}

void AnalysisTools::copySelection(bool candump)
{
    const CopiedRows copied = copyRows(m_context.monitor.frames().store(), m_context.frameList.selection(),
                                       candump ? CopyFormat::Candump : CopyFormat::ListText);
    // With nothing selected the clipboard keeps what it held. Latin-1 turns each byte into one
    // character, and the explicit length means no terminating zero is needed.
    if (copied.rows > 0)
        QApplication::clipboard()->setText(QString::fromLatin1(copied.text.data(), qsizetype(copied.text.size())));
}

void AnalysisTools::showTimeMenu(const QPoint& position)
{
    FrameListModel& frames = m_context.monitor.frames();
    QMenu menu(&m_context.frameList);
    menu.setObjectName("timeModeMenu");
    menu.setAccessibleName("Time column shows");
    menu.addSection("Time column shows");
    // An action group is exclusive by default, so the modes behave as radio buttons and one tick
    // shows.
    auto* group = new QActionGroup(&menu);
    for (int mode = 0; mode < TIME_MODES; ++mode) {
        QAction* action = menu.addAction(TIME_MODE_NAMES[size_t(mode)]);
        action->setCheckable(true);
        action->setChecked(static_cast<int>(frames.timeMode()) == mode);
        action->setData(mode);
        group->addAction(action);
    }
    // The position comes in the header's own coordinates, hence the mapping through the header and
    // not the list. Dismissing the menu gives null, and then neither the model nor the settings
    // change.
    const QAction* chosen = menu.exec(m_context.frameList.header()->mapToGlobal(position));
    if (!chosen)
        return;
    frames.setTimeMode(static_cast<TimeMode>(chosen->data().toInt()));
    // Has to follow setTimeMode(), since the width is chosen from the model's current mode.
    fitTimeColumn();
    openSettingsStore()->setValue(AnalysisKeys::TIME_MODE, chosen->data().toInt());
}

void AnalysisTools::fitTimeColumn()
{
    // Times of day and deltas are longer than the four stamp digits: widen, never narrow.
    FrameListView& frameList = m_context.frameList;
    const QFontMetrics metrics(frameList.font());
    const int needed = metrics.horizontalAdvance(QStringLiteral("00:00:00.000000")) + 12;
    // Going back to adapter stamps leaves the column as wide as it is, and so does a width the
    // user has already dragged beyond the need.
    if (m_context.monitor.frames().timeMode() != TimeMode::AdapterStamp && frameList.columnWidth(COL_STAMP) < needed)
        frameList.setColumnWidth(COL_STAMP, needed);
}

void AnalysisTools::channelOpened()
{
    // The rate is read anew at each opening, so a channel reopened at another speed does not have
    // its load worked out from the old one.
    m_busStats.setBitRate(channelBitRate(m_context.channel.bitRateText().toStdString()));
}

void AnalysisTools::channelClosed()
{
    if (BusLoadWindow* window = m_row.existing<BusLoadWindow>(BUS_LOAD))
        window->channelClosed();
}
