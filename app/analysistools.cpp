/*
 * Connects the main dialog with the analysis windows and the frame list's extra commands. It owns
 * the two statistics objects, which are subscribed to the capture for as long as this object
 * lives, and creates each window on first request with the data it shows. Buttons and shortcuts go
 * through the accessors that create the windows, while channel events reach the bus load window
 * only if it exists. The time mode chosen in the header menu is applied to the frame list model,
 * saved in the settings and restored at the next start.
 */
#include "app/analysistools.h"

#include "app/busloadwindow.h"
#include "app/controlids.h"
#include "app/czentarodlg.h"
#include "app/findwindow.h"
#include "app/framelistview.h"
#include "app/idstatswindow.h"
#include "capture/channelbitrate.h"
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

AnalysisTools::AnalysisTools(CZentaroDlg& dlg)
    : m_dlg(dlg)
    , m_frameList(qobject_cast<FrameListView*>(dlg.control(IDC_FRAME_LIST)))
{
    // The capture gets the addresses of two members, so the destructor has to unsubscribe both
    // before they are destroyed.
    dlg.capture().subscribe(&m_idStats);
    dlg.capture().subscribe(&m_busStats);

    connect(dlg.addToolButton("&Identifiers...", "identifiersButton", QKeySequence(Qt::CTRL | Qt::Key_I)),
            &QPushButton::clicked, this, [this] { identifierWindow().present(); });
    connect(dlg.addToolButton("Bus &Load...", "busLoadButton", QKeySequence(Qt::CTRL | Qt::Key_B)),
            &QPushButton::clicked, this, [this] { busLoadWindow().present(); });
    connect(dlg.addToolButton("&Find...", "findButton", QKeySequence(Qt::CTRL | Qt::Key_F)), &QPushButton::clicked,
            this, [this] { findWindow().present(); });
    // F3 and Shift+F3 work without the find window having been opened: the accessor creates it if
    // needed, and it isn't presented.
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), &dlg);
    connect(next, &QShortcut::activated, this, [this] { findWindow().findNext(); });
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), &dlg);
    connect(previous, &QShortcut::activated, this, [this] { findWindow().findPrevious(); });

    // The shortcut is limited to the frame list and its children, so Ctrl+C in another input field
    // keeps its usual meaning.
    auto* copy = new QShortcut(QKeySequence::Copy, m_frameList, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(copy, &QShortcut::activated, this, [this] { copySelection(false); });
    auto* copyCandump = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), m_frameList, nullptr, nullptr,
                                      Qt::WidgetWithChildrenShortcut);
    connect(copyCandump, &QShortcut::activated, this, [this] { copySelection(true); });

    QHeaderView* header = m_frameList->header();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QWidget::customContextMenuRequested, this, &AnalysisTools::showTimeMenu);
    const int mode = openSettingsStore()->value(AnalysisKeys::TIME_MODE, 0).toInt();
    // The stored number is checked before the cast, as a settings file can hold anything. Text
    // that isn't a number gives 0, which like any value out of range leaves the model's mode
    // alone.
    if (mode > 0 && mode < TIME_MODES) {
        dlg.monitor().frames().setTimeMode(static_cast<TimeMode>(mode));
        fitTimeColumn();
    }

    connect(&dlg.channel(), &AdapterChannel::opened, this, &AnalysisTools::channelOpened);
    connect(&dlg.channel(), &AdapterChannel::closed, this, &AnalysisTools::channelClosed);
    connect(&dlg.channel(), &AdapterChannel::statusReplied, this, [this](quint8 status) {
        if (m_busWindow)
            m_busWindow->statusReceived(status);
    });
}

// The order matters: the windows were given references to the statistics, so they are deleted
// first. The statistics are then unsubscribed while they still exist, since members are destroyed
// after this body.
AnalysisTools::~AnalysisTools()
{
    delete m_findWindow;
    delete m_busWindow;
    delete m_idWindow;
    m_dlg.capture().unsubscribe(&m_busStats);
    m_dlg.capture().unsubscribe(&m_idStats);
}

IdStatsWindow& AnalysisTools::identifierWindow()
{
    if (!m_idWindow)
        m_idWindow = new IdStatsWindow(m_idStats, &m_dlg);
    return *m_idWindow;
}

BusLoadWindow& AnalysisTools::busLoadWindow()
{
    // The window asks for a status through this callback; the reply comes back separately, through
    // the statusReplied connection made in the constructor.
    if (!m_busWindow)
        m_busWindow = new BusLoadWindow(m_busStats, [this] { return m_dlg.channel().pollStatus(); }, &m_dlg);
    return *m_busWindow;
}

FindWindow& AnalysisTools::findWindow()
{
    if (!m_findWindow)
        m_findWindow = new FindWindow(m_dlg.monitor().frames(), *m_frameList, &m_dlg);
    return *m_findWindow;
}

// Puts the selected rows on the clipboard as text. With no rows copied, the clipboard keeps what
// it held.
void AnalysisTools::copySelection(bool candump)
{
    const CopiedRows copied = copyRows(m_dlg.monitor().frames().store(), m_frameList->selection(),
                                       candump ? CopyFormat::Candump : CopyFormat::ListText);
    if (copied.rows > 0)
        QApplication::clipboard()->setText(QString::fromLatin1(copied.text.data(), qsizetype(copied.text.size())));
}

// Shows the modes at the clicked header position and waits for a choice. Each action carries its
// mode number as data, and the group makes them exclusive. Dismissing the menu returns null, and
// then neither the list nor the settings change.
void AnalysisTools::showTimeMenu(const QPoint& position)
{
    FrameListModel& frames = m_dlg.monitor().frames();
    QMenu menu(m_frameList);
    menu.setObjectName("timeModeMenu");
    menu.setAccessibleName("Time column shows");
    menu.addSection("Time column shows");
    auto* group = new QActionGroup(&menu);
    for (int mode = 0; mode < TIME_MODES; ++mode) {
        QAction* action = menu.addAction(TIME_MODE_NAMES[size_t(mode)]);
        action->setCheckable(true);
        action->setChecked(static_cast<int>(frames.timeMode()) == mode);
        action->setData(mode);
        group->addAction(action);
    }
    const QAction* chosen = menu.exec(m_frameList->header()->mapToGlobal(position));
    if (!chosen)
        return;
    frames.setTimeMode(static_cast<TimeMode>(chosen->data().toInt()));
    fitTimeColumn();
    openSettingsStore()->setValue(AnalysisKeys::TIME_MODE, chosen->data().toInt());
}

void AnalysisTools::fitTimeColumn()
{
    // Times of day and deltas are longer than the four stamp digits: widen, never narrow.
    const QFontMetrics metrics(m_frameList->font());
    // The sample text is as wide as a time of day with microseconds; 12 pixels are added as
    // margin. If that makes 132, a column of 90 grows to 132 and one of 200 stays.
    const int needed = metrics.horizontalAdvance(QStringLiteral("00:00:00.000000")) + 12;
    if (m_dlg.monitor().frames().timeMode() != TimeMode::AdapterStamp && m_frameList->columnWidth(COL_STAMP) < needed)
        m_frameList->setColumnWidth(COL_STAMP, needed);
}

// The bit rate is known once the channel is open, so it is passed to the load statistics here,
// worked out from the channel's text.
void AnalysisTools::channelOpened()
{
    m_busStats.setBitRate(channelBitRate(m_dlg.channel().bitRateText().toStdString()));
}

void AnalysisTools::channelClosed()
{
    if (m_busWindow)
        m_busWindow->channelClosed();
}
