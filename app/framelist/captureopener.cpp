/*
 * Replaces the frame list with the contents of a capture file. open() settles with the user what
 * may be discarded and starts the loader; a timer then moves finished batches into the capture
 * pipeline until the loader is done, and finish() reports the outcome. The loader's presence marks
 * a load in progress, while the path moves from m_loading to m_shown only at the end. leave() and
 * forget() handle the way back to live frames.
 */
#include "app/framelist/captureopener.h"

#include "app/framelist/filetypes.h"
#include "app/framelist/framelistsaver.h"
#include "app/framelist/framelistview.h"
#include "app/tools/prompt.h"
#include "app/tools/toolrow.h"
#include "app/window/infobox.h"
#include "capture/capturepipeline.h"
#include "channel/adapterchannel.h"
#include "formats/captureloader.h"
#include "monitor/framemonitor.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLocale>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

namespace {

constexpr int POLL_MS = 20;
constexpr int PROGRESS_STEPS = 1000;

// Uses English grouping whatever the system's locale, so 1234567 reads 1,234,567.
QString count(uint64_t n)
{
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(n));
}

}  // namespace

QString openedCaptureText(const QString& name, const QString& format, uint64_t rows, const ReadResult& result)
{
    QString text = QString("Opened %1 (%2): %3 frames").arg(name, format, count(rows));
    if (result.skipped)
        text += QString(", %1 other records not shown").arg(count(result.skipped));
    text += ".";
    // A changed file is named ahead of how the read ended, since damage found in such a file may
    // only come from the change. A normal end adds no second line.
    if (result.fileChanged)
        text += "\r\nThe file changed while it was read; the frames read until then are shown.";
    else if (result.end == ReadResult::End::Damaged)
        text += QString("\r\nThe file is damaged at %1; the frames before it are shown.")
                    .arg(QString::fromStdString(stopText(result)));
    else if (result.end == ReadResult::End::Cancelled)
        text += "\r\nOpening was cancelled; the frames read until then are shown.";
    return text;
}

CaptureOpener::CaptureOpener(const ToolContext& context, ToolRow& row, FrameListSaver& saver, Handlers handlers)
    : m_context(context), m_saver(saver), m_handlers(std::move(handlers))
{
    QPushButton* button = row.addButton(ToolGroup::Files, "Open Capture...", "openCapture", QKeySequence::Open);
    button->setAccessibleName("Open Capture");
    button->setAccessibleDescription("Shows a candump log, Vector ASC, BLF or text file in the frame list");
    connect(button, &QPushButton::clicked, this, [this] {
        const QString path =
            m_context.prompt.fileToRead(&m_context.owner, "Open Capture", QString(), OPEN_CAPTURE_FILTERS);
        if (!path.isEmpty())
            open(path);
    });
    m_poll.setInterval(POLL_MS);
    connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
}

CaptureOpener::~CaptureOpener() = default;

// Empty for a null drag, for no URL, for several, and for one that is not a local file.
QString CaptureOpener::localFileOf(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().first().isLocalFile())
        return {};
    return mime->urls().first().toLocalFile();
}

bool CaptureOpener::open(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    if (m_loader) {
        m_context.prompt.warn(&m_context.owner, "Error: A capture file is being opened already.");
        return false;
    }
    // Never mix a file with live frames, nor drop listed frames, without asking.
    if (m_context.channel.isOpen()) {
        if (!m_context.prompt.ask(&m_context.owner,
                                  QString("The CAN channel is open. Close it and show %1 instead of the live frames?")
                                      .arg(name)))
            return false;
        // The handler is the window's own open/close toggle, called only while the channel is
        // open. The state is checked again because the channel may still be open afterwards, and
        // then nothing has been replaced.
        m_handlers.openClose();
        if (m_context.channel.isOpen())
            return false;
    } else if (m_context.monitor.frames().store().size() > 0 &&
               !m_context.prompt.ask(&m_context.owner,
                                     QString("Replace the frames in the frame list with %1?").arg(name))) {
        return false;
    }

    // Started before anything is cleared, so a file that cannot be opened leaves the listed frames
    // and the title as they were.
    auto loader = std::make_unique<CaptureLoader>();
    QString error;
    if (!loader->start(path, &error)) {
        m_context.prompt.warn(&m_context.owner,
                              QString("Error: Could not open %1.\n%2").arg(QDir::toNativeSeparators(path), error));
        return false;
    }
    m_handlers.clearFrameList();
    // Drops the previous file's name and title now; the new name is set in finish(), so shown() is
    // empty during the load.
    forget();
    m_loader = std::move(loader);
    m_loading = path;
    m_rows = 0;
    m_progress = new QProgressDialog(QString("Opening %1...").arg(name), "Cancel", 0, PROGRESS_STEPS, &m_context.owner);
    m_progress->setObjectName("captureProgress");
    m_progress->setAccessibleName("Opening capture file");
    m_progress->setWindowModality(Qt::WindowModal);  // no live capture starts meanwhile
    m_progress->setMinimumDuration(300);
    // By default the dialog resets and hides on reaching its maximum, which can happen while rows
    // are still to be listed. finish() removes it instead.
    m_progress->setAutoClose(false);
    m_progress->setAutoReset(false);
    connect(m_progress, &QProgressDialog::canceled, this, [this] { cancel(); });
    m_poll.start();
    return true;
}

// Only asks the reader to stop. The polls go on until it reports finished, so the rows read by
// then are still listed and finish() runs as after a full read.
void CaptureOpener::cancel()
{
    if (m_loader)
        m_loader->cancel();
}

// Lists what the reader has read so far, one pipeline batch per poll.
void CaptureOpener::poll()
{
    if (!m_loader)
        return;
    FrameMonitor& monitor = m_context.monitor;
    // Asked before take(): if the reader ends between the two calls, its last batches are left for
    // another poll instead of being dropped by finish().
    const bool done = m_loader->finished();
    uint64_t bytesDone = 0;
    for (const CaptureLoader::Batch& batch : m_loader->take()) {
        for (const FrameRow& row : batch.rows)
            m_context.capture.add(row, monitor.admitDeferred(row.id));
        m_rows += batch.rows.size();
        // The last batch taken tells how far the reader is. With no batch this stays 0 and the bar
        // is left alone.
        bytesDone = batch.bytesDone;
    }
    monitor.publishKnown();
    if (m_context.capture.flush())
        m_context.frameList.scrollToBottom();
    // Multiplying before dividing keeps the fraction: 3 of 4 million bytes gives 750 of 1000
    // steps, where dividing first would give 0.
    if (m_progress && bytesDone > 0 && m_loader->fileSize() > 0)
        m_progress->setValue(static_cast<int>(bytesDone * PROGRESS_STEPS / m_loader->fileSize()));
    if (done)
        finish();
}

void CaptureOpener::finish()
{
    m_poll.stop();
    // Result and format are fetched before the reset destroys the loader that supplies them.
    const ReadResult result = m_loader->result();
    const CaptureFormat format = m_loader->format();
    m_loader.reset();
    if (m_progress)
        m_progress->deleteLater();
    m_shown = m_loading;
    m_loading.clear();
    // The file holds these rows: leaving them is no loss.
    m_saver.allSaved();

    const QString name = QFileInfo(m_shown).fileName();
    m_context.owner.setWindowTitle(QString("%1 - Zentaro").arg(name));
    const QString text = openedCaptureText(name, captureFormatName(format), m_rows, result);
    m_context.info.appendLine(text);
}

// With no file shown there is nothing to ask. A refusal returns false and keeps the list, so the
// caller must not start the live capture.
bool CaptureOpener::leave()
{
    if (m_shown.isEmpty())
        return true;
    const QString name = QFileInfo(m_shown).fileName();
    if (!m_context.prompt.ask(&m_context.owner, QString("The frame list shows %1. Clear it for the live frames?").arg(name)))
        return false;
    m_handlers.clearFrameList();
    return true;
}

void CaptureOpener::forget()
{
    // Without a shown file the title is left untouched.
    if (m_shown.isEmpty())
        return;
    m_shown.clear();
    m_context.owner.setWindowTitle("Zentaro");
}
