// The tool row under the lists and what hangs off it: the scripting server, the signal
// tools, the live log, Save Frame List, Open Capture, the analysis and sending windows.
#include "app/window/czentarodlg.h"

#include "app/analysis/analysistools.h"
#include "app/analysis/findertools.h"
#include "app/framelist/captureopener.h"
#include "app/framelist/framelistsaver.h"
#include "app/framelist/livelogcontrol.h"
#include "app/protocols/protocoltools.h"
#include "app/remote/remotebencheswindow.h"
#include "app/sending/replaywindow.h"
#include "app/sending/sendingtools.h"
#include "app/sending/transmittablewindow.h"
#include "app/server/servertool.h"
#include "app/signals/signaltools.h"
#include "app/tools/toolcontext.h"
#include "app/tools/toolrow.h"
#include "settings/capturesettings.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QStandardPaths>

#include <utility>

// Each tool puts its buttons in their group of the row; within a group they stand in
// the order made here.
void CZentaroDlg::setUpTools()
{
    // The shared set of dialog parts handed to the tools below. It dereferences m_frameList and
    // m_info, so the controls must be built first.
    const ToolContext context{*this, m_channel, m_capture, m_monitor, *m_frameList, *m_info, m_prompt};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    m_monitor.frames().store().useCaptureFile(frameMemoryBytes(captureMemoryBudgetMB()), folder);

    // Made before the capture opener, which takes a reference to it.
    m_saver = std::make_unique<FrameListSaver>(*this, m_monitor.frames(), m_prompt);
    // Completes an exit that was waiting for a save. The exchange clears the flag before
    // exitSequence runs, so a later save does not close the window again.
    connect(m_saver.get(), &FrameListSaver::finished, this, [this] {
        if (std::exchange(m_exitAfterSave, false))
            exitSequence();
    });
    // The handlers let the opener work the dialog's own Open button and list clearing. The second
    // one comes back round: onClearFrameList calls forget() on this same opener.
    m_captureOpener = std::make_unique<CaptureOpener>(
        context, *m_tools, *m_saver,
        CaptureOpener::Handlers{[this] { onOpenClose(); }, [this] { onClearFrameList(); }});
    // Without this the window gets no drag events, and dragEnterEvent and dropEvent below would
    // not be called.
    setAcceptDrops(true);
    m_liveLog = std::make_unique<LiveLogControl>(context, *m_tools);

    // Passed as a function, not as a string, so the answer reflects the capture shown when it is
    // asked for.
    m_analysis = std::make_unique<AnalysisTools>(context, *m_tools, [this] { return shownCapture(); });
    installSignalTools(context, *m_tools);
    m_protocols = std::make_unique<ProtocolTools>(context, *m_tools);
    installFinderTools(context, *m_tools);
    installSendingTools(context, *m_tools);
    m_server = std::make_unique<ServerTool>(context, *m_tools);
    installRemoteBenches(context, *m_tools);
}

TransmitTableWindow* CZentaroDlg::transmitTable() const
{
    // Looked up in the tool row by its button name on each call, so the answer follows the row's
    // current state.
    return m_tools->existing<TransmitTableWindow>(TRANSMIT_TABLE_BUTTON);
}

ReplayWindow* CZentaroDlg::replay() const
{
    return m_tools->existing<ReplayWindow>(REPLAY_BUTTON);
}

CanServer& CZentaroDlg::server()
{
    // This and the next two methods dereference m_server unchecked; they may be called only after
    // setUpTools.
    return m_server->server();
}

ServerWindow& CZentaroDlg::serverWindow()
{
    return m_server->window();
}

bool CZentaroDlg::startServer(const QString& where)
{
    return m_server->startAt(where);
}

bool CZentaroDlg::isSaving() const
{
    return m_saver->isSaving();
}

bool CZentaroDlg::openCapture(const QString& path)
{
    return m_captureOpener->open(path);
}

bool CZentaroDlg::isLoadingCapture() const
{
    // Answers false while the opener has not been made yet, so it can be asked during start-up.
    // openCapture and cancelCaptureLoad have no such check and need setUpTools to have run.
    return m_captureOpener && m_captureOpener->isLoading();
}

void CZentaroDlg::cancelCaptureLoad()
{
    m_captureOpener->cancel();
}

QString CZentaroDlg::shownCapture() const
{
    // An empty string stands for no opener yet.
    return m_captureOpener ? m_captureOpener->shown() : QString();
}

void CZentaroDlg::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepting here is what makes Qt deliver the drop; anything without a usable local file is
    // left unaccepted.
    if (!CaptureOpener::localFileOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CZentaroDlg::dropEvent(QDropEvent* event)
{
    // Read out now and captured by value below, because the event and its data are gone by the
    // time the queued call runs.
    const QString path = CaptureOpener::localFileOf(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has finished: the questions it may ask open their own event loops.
    QMetaObject::invokeMethod(this, [this, path] { openCapture(path); }, Qt::QueuedConnection);
}
