// Opening capture files into the frame list: a button, drag and drop, the command
// line. Rows go through the capture pipeline like live frames, without an adapter.
#include "app/czentarodlg.h"

#include "app/capturefilestate.h"
#include "app/framelistview.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

namespace {

constexpr int POLL_MS = 20;
// The progress bar counts in thousandths of the file rather than bytes, so a large size never has
// to fit the bar's int range.
constexpr int PROGRESS_STEPS = 1000;
const char* const OPEN_FILTERS =
    "Capture files (*.log *.asc *.blf *.txt);;candump log (*.log);;Vector ASC (*.asc);;BLF (*.blf);;"
    "text files (*.txt);;All files (*)";

// Takes exactly one local file. The empty string returned for anything else makes both the enter
// and the drop handler refuse.
QString localFileOf(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().first().isLocalFile())
        return {};
    return mime->urls().first().toLocalFile();
}

// Groups digits the English way whatever the system locale, so 1234567 reads 1,234,567.
QString count(uint64_t n)
{
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

} // namespace

// Must run before a capture can be opened, polled or cancelled, since those handlers use
// m_captureFile without a null check. isLoadingCapture(), shownCapture(), leaveCaptureFile() and
// forgetCaptureFile() also work before it.
void CZentaroDlg::setUpCaptureFiles()
{
    m_captureFile = std::make_unique<CaptureFileState>();
    QPushButton* open = addToolButton("Open Capture...", "openCapture", QKeySequence::Open);
    open->setAccessibleName("Open Capture");
    open->setAccessibleDescription("Shows a candump log, Vector ASC, BLF or text file in the frame list");
    connect(open, &QPushButton::clicked, this, [this] { onOpenCapture(); });
    m_captureFile->poll.setInterval(POLL_MS);
    connect(&m_captureFile->poll, &QTimer::timeout, this, [this] { pollCaptureLoad(); });
    setAcceptDrops(true);
}

void CZentaroDlg::onOpenCapture()
{
    // An empty path, from the hook or from the chooser, means cancelled.
    const QString path = m_openFileHook
                             ? m_openFileHook(OPEN_FILTERS)
                             : QFileDialog::getOpenFileName(this, "Open Capture", QString(), OPEN_FILTERS);
    if (!path.isEmpty())
        openCapture(path);
}

// Qt delivers the drop only if the enter event was accepted, so both handlers apply the same test.
void CZentaroDlg::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFileOf(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CZentaroDlg::dropEvent(QDropEvent* event)
{
    const QString path = localFileOf(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    // After the drop has finished: the questions below open their own event loops.
    QMetaObject::invokeMethod(this, [this, path] { openCapture(path); }, Qt::QueuedConnection);
}

// Asks its questions first, starts the reader next and clears the list last. A refused question or
// a file that cannot be started therefore leaves the listed frames alone, though a channel closed
// on the way stays closed.
bool CZentaroDlg::openCapture(const QString& path)
{
    CaptureFileState& state = *m_captureFile;
    const QString name = QFileInfo(path).fileName();
    // A loader that exists is what marks a load as running; finishCaptureLoad() resets it.
    if (state.loader) {
        showMessage("Error: A capture file is being opened already.");
        return false;
    }
    // Never mix a file with live frames, nor drop listed frames, without asking.
    if (m_channel.isOpen()) {
        if (!askQuestion(QString("The CAN channel is open. Close it and show %1 instead of the live frames?").arg(name)))
            return false;
        // onOpenClose() is a toggle: with the channel open it goes through tearDown().
        onOpenClose();
        if (m_channel.isOpen())
            return false;
    } else if (m_monitor.frames().store().size() > 0 &&
               !askQuestion(QString("Replace the frames in the frame list with %1?").arg(name))) {
        return false;
    }

    // Kept local until start() succeeds. A failed start then leaves state.loader null, and the
    // next attempt is not turned away as already running.
    auto loader = std::make_unique<CaptureLoader>();
    QString error;
    if (!loader->start(path, &error)) {
        showMessage(QString("Error: Could not open %1.\n%2").arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    // Besides emptying the list this moves m_clearCount on, so a save still being written cannot
    // mark the file's rows as saved.
    onClearFrameList();
    forgetCaptureFile();
    state.loader = std::move(loader);
    state.loading = path;
    state.rows = 0;
    state.progress = new QProgressDialog(QString("Opening %1...").arg(name), "Cancel", 0, PROGRESS_STEPS, this);
    state.progress->setObjectName("captureProgress");
    state.progress->setAccessibleName("Opening capture file");
    state.progress->setWindowModality(Qt::WindowModal);  // no live capture starts meanwhile
    state.progress->setMinimumDuration(300);
    // Without these two the dialog would reset and hide itself on reaching its maximum;
    // finishCaptureLoad() is what takes it down.
    state.progress->setAutoClose(false);
    state.progress->setAutoReset(false);
    connect(state.progress, &QProgressDialog::canceled, this, [this] { cancelCaptureLoad(); });
    state.poll.start();
    return true;
}

bool CZentaroDlg::isLoadingCapture() const
{
    return m_captureFile && m_captureFile->loader;
}

// Only asks the reader to stop. Polling goes on until the reader has finished, so rows already
// read are still listed and finishCaptureLoad() reports the cancel.
void CZentaroDlg::cancelCaptureLoad()
{
    if (m_captureFile->loader)
        m_captureFile->loader->cancel();
}

QString CZentaroDlg::shownCapture() const
{
    return m_captureFile ? m_captureFile->shown : QString();
}

// Lists what the reader has read so far, one pipeline batch per poll.
void CZentaroDlg::pollCaptureLoad()
{
    CaptureFileState& state = *m_captureFile;
    if (!state.loader)
        return;
    // Must be read before take(). Asked afterwards, the reader could queue its last batch and
    // finish between the two calls, and that batch would be lost when the loader is reset.
    const bool done = state.loader->finished();
    uint64_t bytesDone = 0;
    for (const CaptureLoader::Batch& batch : state.loader->take()) {
        for (const FrameRow& row : batch.rows)
            m_capture.add(row, m_monitor.admitDeferred(row.id));
        // Counts each row handed to the pipeline, whatever admitDeferred() answered, so the total
        // reported at the end is that of the file and not of the filtered view.
        state.rows += batch.rows.size();
        bytesDone = batch.bytesDone;
    }
    // Once per poll, after all the rows, to go with the deferred admission above.
    m_monitor.publishKnown();
    if (m_capture.flush())
        m_frameList->scrollToBottom();
    // bytesDone is still 0 when this poll took no batch, and setting that would throw the bar back
    // to the start; the size test prevents a division by zero. Multiplying first keeps the
    // fraction: 250 of 1000 bytes gives 250000 / 1000 = 250 steps.
    if (state.progress && bytesDone > 0 && state.loader->fileSize() > 0)
        state.progress->setValue(static_cast<int>(bytesDone * PROGRESS_STEPS / state.loader->fileSize()));
    if (done)
        finishCaptureLoad();
}

void CZentaroDlg::finishCaptureLoad()
{
    CaptureFileState& state = *m_captureFile;
    state.poll.stop();
    // Both are copied out before the reset below destroys the loader they come from.
    const ReadResult result = state.loader->result();
    const CaptureFormat format = state.loader->format();
    state.loader.reset();
    if (state.progress)
        state.progress->deleteLater();
    // From here on leaveCaptureFile() asks before live frames replace the list. This also holds
    // for a damaged or cancelled load, whose rows stay listed.
    state.shown = state.loading;
    state.loading.clear();
    // The file holds these rows: leaving them is no loss.
    m_savedRows = m_monitor.frames().store().size();

    const QString name = QFileInfo(state.shown).fileName();
    setWindowTitle(QString("Zentaro - %1").arg(name));
    QString text = QString("Opened %1 (%2): %3 frames").arg(name, captureFormatName(format), count(state.rows));
    if (result.skipped)
        text += QString(", %1 other records not shown").arg(count(result.skipped));
    text += ".";
    if (result.end == ReadResult::End::Damaged)
        text += QString("\r\nThe file is damaged at %1; the frames before it are shown.")
                    .arg(QString::fromStdString(stopText(result)));
    else if (result.end == ReadResult::End::Cancelled)
        text += "\r\nOpening was cancelled; the frames read until then are shown.";
    appendInfo(text);
}

bool CZentaroDlg::leaveCaptureFile()
{
    if (!m_captureFile || m_captureFile->shown.isEmpty())
        return true;
    const QString name = QFileInfo(m_captureFile->shown).fileName();
    if (!askQuestion(QString("The frame list shows %1. Clear it for the live frames?").arg(name)))
        return false;
    // Also forgets the file and restores the title, so the next call returns true without asking.
    onClearFrameList();
    return true;
}

// Runs at every clear; the early return leaves the title alone when no file is shown.
void CZentaroDlg::forgetCaptureFile()
{
    if (!m_captureFile || m_captureFile->shown.isEmpty())
        return;
    m_captureFile->shown.clear();
    setWindowTitle("Zentaro");
}
