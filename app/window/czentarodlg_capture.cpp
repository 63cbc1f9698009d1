// The capture file behind the frame list, and "Log to file": every listed frame
// streamed to a file while it arrives.
#include "app/window/czentarodlg.h"

#include "livelog/livelog.h"
#include "monitor/capturefile.h"
#include "settings/capturesettings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace {

// One row of the file dialog's type list. The filter text doubles as the lookup key for logChoice,
// so two rows must not share one.
struct LogChoice {
    const char* filter;
    const char* suffix;
    LogFormatKind format;
};

constexpr LogChoice LOG_CHOICES[] = {
    {"candump log (*.log)", "log", LogFormatKind::CandumpLog},
    {"Vector ASC (*.asc)", "asc", LogFormatKind::VectorAsc},
};

// Maps the filter the dialog hands back to its row by exact text comparison.
const LogChoice& logChoice(const QString& filter)
{
    for (const LogChoice& choice : LOG_CHOICES)
        if (filter == QLatin1String(choice.filter))
            return choice;
    // A filter that matches no row, an empty one included, is logged as candump, so the order of
    // the table decides the fallback.
    return LOG_CHOICES[0];
}

QString sizeText(uint64_t bytes)
{
    // The C locale keeps the decimal point the same on every desktop. The traditional format
    // divides by 1024 and keeps one decimal: 1536 bytes read as 1.5 in kilobytes.
    return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

} // namespace

// Prepares the capture file, the log button with its two status labels, and the timer that keeps
// them current. The labels go into m_toolRow, so that row must exist by now.
void CZentaroDlg::setupCapture()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // The memory budget is set in megabytes and converted to bytes here; the capture file's folder
    // is the user's cache location.
    m_monitor.frames().store().useCaptureFile(frameMemoryBytes(captureMemoryBudgetMB()), folder);

    m_liveLog = std::make_unique<LiveLog>();
    m_logButton = addToolButton("Log to file", "logToFile", QKeySequence(Qt::CTRL | Qt::Key_L));
    m_logButton->setAccessibleName("Log to file");
    connect(m_logButton, &QPushButton::clicked, this, &CZentaroDlg::onLogToFile);
    m_logStatus = new QLabel(this);
    m_logStatus->setObjectName("logStatus");
    m_logStatus->setAccessibleName("Live log");
    // Inserting at count - 1 leaves the row's last item last. With 5 items the log label lands at
    // index 4; the row then holds 6, so the second label goes in at index 5, right after the
    // first.
    m_toolRow->insertWidget(m_toolRow->count() - 1, m_logStatus);
    m_captureStatus = new QLabel(this);
    m_captureStatus->setObjectName("captureStatus");
    m_captureStatus->setAccessibleName("Frames not kept");
    // Stays hidden until refreshCaptureStatus sees a count of dropped frames above zero.
    m_captureStatus->hide();
    m_toolRow->insertWidget(m_toolRow->count() - 1, m_captureStatus);

    m_captureTimer = new QTimer(this);
    // The labels are polled, not pushed, so what they show can lag the capture by about half a
    // second.
    m_captureTimer->setInterval(500);
    connect(m_captureTimer, &QTimer::timeout, this, &CZentaroDlg::refreshCaptureStatus);
    m_captureTimer->start();
}

// One button both starts and stops the log; which of the two a click means depends on whether the
// log is running at that moment.
void CZentaroDlg::onLogToFile()
{
    if (m_liveLog->running()) {
        m_liveLog->stop();
        m_capture.unsubscribe(m_liveLog.get());
        // Cleared before the refresh, whose failure branch tests this flag and would otherwise
        // unsubscribe the log a second time.
        m_logSubscribed = false;
        refreshCaptureStatus();
        return;
    }
    QStringList filters;
    for (const LogChoice& choice : LOG_CHOICES)
        filters << choice.filter;
    // The lambda gives the dialog the suffix that belongs to the picked filter. An empty result
    // means no file was chosen, and nothing has been started by then.
    const std::optional<ChosenFile> chosen =
        chooseFileToWrite("Log to file", filters, [](const QString& filter) { return logChoice(filter).suffix; });
    if (!chosen)
        return;
    const QString& path = chosen->path;
    const LogChoice& choice = logChoice(chosen->filter);
    QString reason;
    // The log is started before it is subscribed, so a file that cannot be created leaves no
    // subscription behind and the flag untouched.
    if (!m_liveLog->start(path, makeLogFormat(choice.format), &reason)) {
        showMessage(QString("Error: Could not create %1.\n%2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    // From the next batch on; the frames listed so far are what Save Frame List is for.
    m_capture.subscribe(m_liveLog.get());
    m_logSubscribed = true;
    refreshCaptureStatus();
}

// Runs on each timer tick and directly after the log is started or stopped by hand, so the button
// and labels change at once instead of at the next tick.
void CZentaroDlg::refreshCaptureStatus()
{
    FrameStore& store = m_monitor.frames().store();
    store.settle();
    if (store.takeDiskFailure()) {
        const CaptureFile* file = store.captureFile();
        appendInfo(QString("Error: Could not write the capture file %1.\n%2\nOlder frames stay in memory while there is room.")
                       .arg(QDir::toNativeSeparators(file->path()), file->failure()));
    }
    const uint64_t dropped = m_monitor.frames().droppedRows();
    // Must come before m_shownDropped is updated. Going from 0 to 40 dropped frames writes the
    // message, 40 to 90 only changes the label, and a count back at 0 hides the label and arms the
    // message again.
    if (dropped > 0 && m_shownDropped == 0)
        appendInfo("Error: The frame list is full: frames that arrive now are counted, not kept.");
    if (dropped != m_shownDropped) {
        m_shownDropped = dropped;
        m_captureStatus->setText(QString("Not kept: %1 frames").arg(static_cast<qulonglong>(dropped)));
        m_captureStatus->setVisible(dropped > 0);
    }

    // The subscription flag limits the report to one per log: it is cleared below, so later ticks
    // skip this branch even while failed() still holds.
    if (m_liveLog->failed() && m_logSubscribed) {
        // The log stopped itself; the capture goes on.
        m_liveLog->stop();
        m_capture.unsubscribe(m_liveLog.get());
        m_logSubscribed = false;
        // The path and the reason are read after stop(), so stopping must not erase them.
        appendInfo(QString("Error: Logging to %1 stopped: %2")
                       .arg(QDir::toNativeSeparators(m_liveLog->path()), m_liveLog->failureReason()));
    }
    const bool running = m_liveLog->running();
    m_logButton->setText(running ? "Stop log" : "Log to file");
    m_logButton->setAccessibleName(m_logButton->text());
    // A finished log keeps its last line on show as long as it wrote at least one frame.
    if (running || m_liveLog->framesWritten() > 0)
        m_logStatus->setText(QString("%1 %2: %3 frames, %4")
                                 .arg(running ? "Logging to" : "Logged to",
                                      QFileInfo(m_liveLog->path()).fileName())
                                 .arg(static_cast<qulonglong>(m_liveLog->framesWritten()))
                                 .arg(sizeText(m_liveLog->bytesWritten())));
}
