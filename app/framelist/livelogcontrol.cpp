/*
 * Streams captured frames to a file the operator picks, and tells how that goes and which frames
 * the list could not keep. The button's handler asks for a file and triggers, starts the log and
 * subscribes either the log or the trigger gate in front of it to the capture; pressed while a log
 * runs, it stops it. A timer polls the frame store, the gate and the log, turning what changed
 * into info box lines and label texts. A finished trigger or a failed log is noticed there and
 * ends through the same stopLog as the button. m_subscribed says whether the capture still holds a
 * pointer to one of the two.
 */
#include "app/framelist/livelogcontrol.h"

#include "app/framelist/filetypes.h"
#include "app/tools/prompt.h"
#include "app/tools/toolrow.h"
#include "app/tools/valuelabel.h"
#include "app/window/infobox.h"
#include "capture/capturepipeline.h"
#include "livelog/livelog.h"
#include "livelog/triggeredlog.h"
#include "monitor/captureclock.h"
#include "monitor/rowtext.h"
#include "settings/settingsstore.h"
#include "trigger/triggercondition.h"
#include "monitor/capturefile.h"
#include "monitor/framemonitor.h"
#include "monitor/notkept.h"

#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

namespace {

constexpr int REFRESH_MS = 500;

const char START_KEY[] = "LogToFile/startOn";
const char STOP_KEY[] = "LogToFile/stopOn";
const char PRE_KEY[] = "LogToFile/preSeconds";
const char POST_KEY[] = "LogToFile/postSeconds";

// Seconds that were never stored, or are no number, read as 0, and negative ones are raised to 0.
LogTriggers rememberedTriggers()
{
    const std::unique_ptr<QSettings> settings = openSettingsStore();
    return {settings->value(START_KEY).toString(), settings->value(STOP_KEY).toString(),
            std::max(0.0, settings->value(PRE_KEY, 0.0).toDouble()), std::max(0.0, settings->value(POST_KEY, 0.0).toDouble())};
}

void rememberTriggers(const LogTriggers& triggers)
{
    const std::unique_ptr<QSettings> settings = openSettingsStore();
    settings->setValue(START_KEY, triggers.startOn);
    settings->setValue(STOP_KEY, triggers.stopOn);
    settings->setValue(PRE_KEY, triggers.preSeconds);
    settings->setValue(POST_KEY, triggers.postSeconds);
}

// Expects zero or more, as the result is unsigned. The cast cuts off the fraction, so the added
// 0.5 makes it round to the nearest: a product of 299999.9999 gives 300000, not 299999.
uint64_t micros(double seconds)
{
    return static_cast<uint64_t>(seconds * 1e6 + 0.5);
}

// The traditional format counts in steps of 1024 with one decimal, so 1536 bytes read "1.5 kB".
QString sizeText(uint64_t bytes)
{
    return QLocale::c().formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

}  // namespace

// Only the latest run is spelled out, the ones before it are just counted: three runs end in ", 2
// earlier gaps)". With no runs the text stops after the total.
QString notKeptStatusText(const std::vector<NotKeptRun>& runs)
{
    const QLocale english(QLocale::English);
    QString text = QString("Not kept: %1 frames").arg(english.toString(qulonglong(notKeptTotal(runs))));
    if (runs.empty())
        return text;
    text += " (" + notKeptText(runs.back());
    if (runs.size() > 1)
        text += QString(", %1 earlier gaps").arg(english.toString(qulonglong(runs.size() - 1)));
    return text + ")";
}

LiveLogControl::LiveLogControl(const ToolContext& context, ToolRow& row)
    : m_context(context), m_log(std::make_unique<LiveLog>())
{
    m_button = row.addButton(ToolGroup::Files, "Log to File...", "logToFile", QKeySequence(Qt::CTRL | Qt::Key_L));
    m_button->setAccessibleName("Log to File");
    connect(m_button, &QPushButton::clicked, this, &LiveLogControl::onLogToFile);
    m_logStatus = new ValueLabel("Live log", &context.owner);
    m_logStatus->setObjectName("logStatus");
    row.addWidget(ToolGroup::Status, m_logStatus);
    // Stays hidden until refresh finds dropped rows, and hides again once their count is back at
    // 0.
    m_captureStatus = new ValueLabel("Frames not kept", &context.owner);
    m_captureStatus->setObjectName("captureStatus");
    m_captureStatus->hide();
    row.addWidget(ToolGroup::Status, m_captureStatus);

    auto* timer = new QTimer(this);
    timer->setInterval(REFRESH_MS);
    connect(timer, &QTimer::timeout, this, &LiveLogControl::refresh);
    timer->start();
}

// The capture holds a plain pointer to the subscriber, so it has to let go before the members are
// destroyed.
LiveLogControl::~LiveLogControl()
{
    if (m_subscribed)
        m_context.capture.unsubscribe(subscriber());
}

// Depends on m_triggered, so subscribing and the matching unsubscribing must see the same gate;
// otherwise the capture would be asked to drop an object it was not given. The cast gives both
// branches a common type.
CaptureConsumer* LiveLogControl::subscriber() const
{
    return m_triggered ? static_cast<CaptureConsumer*>(m_triggered.get()) : m_log.get();
}

void LiveLogControl::stopLog()
{
    // Brings the gate up to the present before the log closes. The events are shown last, so those
    // from this tick are included.
    if (m_triggered)
        m_triggered->tick(captureMicros());
    m_log->stop();
    m_context.capture.unsubscribe(subscriber());
    m_subscribed = false;
    showTriggerEvents();
}

// Builds a fresh gate for each log. With no triggers m_triggered stays null and subscriber() hands
// out the log itself. A condition that does not parse is reported under its field's name, as in
// "Error: Start on: ...", and returns false before a gate exists.
bool LiveLogControl::setUpTriggers(const LogTriggers& triggers)
{
    m_triggered.reset();
    m_startOn = triggers.startOn;
    if (!triggers.any())
        return true;
    TriggerEngine::Options options;
    // Each entry pairs the typed text with the option it fills and the name used in the message.
    // An empty text leaves its option unset.
    for (const auto& [text, condition, name] :
         {std::tuple{triggers.startOn, &options.start, "Start on"}, {triggers.stopOn, &options.stop, "Stop on"}}) {
        if (text.isEmpty())
            continue;
        ConditionResult parsed = parseCondition(text.toStdString(), nullptr);
        if (!parsed.condition) {
            m_context.prompt.warn(&m_context.owner,
                                  QString("Error: %1: %2").arg(name, QString::fromStdString(parsed.error)));
            return false;
        }
        *condition = std::move(parsed.condition);
    }
    // Time before the start has a meaning only if something starts the recording, so without a
    // start condition preSeconds is ignored.
    if (options.start)
        options.preMicros = micros(triggers.preSeconds);
    if (triggers.postSeconds > 0)
        options.postMicros = micros(triggers.postSeconds);
    // The gate refers to the log without owning it. m_log is declared before m_triggered, so it is
    // destroyed after the gate.
    m_triggered = std::make_unique<TriggeredLog>(*m_log, std::move(options));
    return true;
}

void LiveLogControl::showTriggerEvents()
{
    if (!m_triggered)
        return;
    for (const TriggerEvent& event : m_triggered->takeEvents())
        m_context.info.appendLine(
            QString("Log to file: %1 %2").arg(hostTimeText(event.micros), QString::fromStdString(event.text)));
}

void LiveLogControl::onLogToFile()
{
    if (m_log->running()) {
        stopLog();
        refresh();
        return;
    }
    const std::optional<FileChoice> chosen =
        m_context.prompt.chooseFileToWrite(&m_context.owner, "Log to File", frameFileFilters(true),
                                           [](const QString& filter) { return frameFileType(filter, true).suffix; });
    if (!chosen)
        return;
    const std::optional<LogTriggers> triggers = m_context.prompt.logTriggers(&m_context.owner, rememberedTriggers());
    if (!triggers)
        return;
    // Stored before the conditions are parsed, so a mistyped one is offered again for correction
    // the next time the dialog opens.
    rememberTriggers(*triggers);
    // Comes before the file is created: a condition that does not parse leaves no empty log
    // behind.
    if (!setUpTriggers(*triggers))
        return;
    QString reason;
    if (!m_log->start(chosen->path, makeLogFormat(*frameFileType(chosen->filter, true).log), &reason)) {
        m_context.prompt.warn(&m_context.owner,
                              QString("Error: Could not create %1.\n%2").arg(QDir::toNativeSeparators(chosen->path), reason));
        return;
    }
    // From the next batch on; the frames listed so far are what Save Frame List is for.
    m_context.capture.subscribe(subscriber());
    m_subscribed = true;
    refresh();
}

// Each gap in the list is said once in the info box with where it is, when rows
// were listed after it again (its count is final then).
void LiveLogControl::noteClosedGaps()
{
    const FrameStore& store = m_context.monitor.frames().store();
    const std::vector<NotKeptRun>& runs = store.notKeptRuns();
    if (runs.size() < m_gapsNoted)
        m_gapsNoted = 0;  // the list was cleared
    for (; m_gapsNoted < runs.size(); ++m_gapsNoted) {
        const NotKeptRun& run = runs[m_gapsNoted];
        // The last run is final once a row is listed behind it. With beforeRow 500 and 500 rows in
        // the store it may still grow; at 501 rows it is said. m_gapsNoted stays on a growing run,
        // so the next refresh looks at it again.
        if (m_gapsNoted + 1 == runs.size() && store.size() <= run.beforeRow)
            break;  // still growing
        m_context.info.appendLine("Frame list: " + notKeptText(run) + ".");
    }
}

void LiveLogControl::refresh()
{
    FrameListModel& frames = m_context.monitor.frames();
    FrameStore& store = frames.store();
    store.settle();
    if (store.takeDiskFailure()) {
        const CaptureFile* file = store.captureFile();
        m_context.info.appendLine(
            QString("Error: Could not write the capture file %1.\n%2\nOlder frames stay in memory while there is room.")
                .arg(QDir::toNativeSeparators(file->path()), file->failure()));
    }
    const uint64_t dropped = frames.droppedRows();
    // Said only when the count leaves 0; later drops just change the label. A count that went back
    // to 0 arms the message again.
    if (dropped > 0 && m_shownDropped == 0)
        m_context.info.appendLine("Error: The frame list is full: frames that arrive now are counted, not kept.");
    if (dropped != m_shownDropped) {
        m_shownDropped = dropped;
        m_captureStatus->setText(notKeptStatusText(store.notKeptRuns()));
        m_captureStatus->setVisible(dropped > 0);
    }
    noteClosedGaps();

    // After stopLog the gate object remains but m_subscribed is false, so later refreshes do not
    // tick it.
    if (m_triggered && m_subscribed) {
        m_triggered->tick(captureMicros());
        showTriggerEvents();
        if (m_triggered->engine().done()) {
            // The stop trigger ended it and no start is left to wait for.
            stopLog();
        }
    }
    // stopLog clears m_subscribed, which keeps this message from coming back every half second
    // while the log still reports its failure.
    if (m_log->failed() && m_subscribed) {
        // The log stopped itself; the capture goes on.
        stopLog();
        m_context.info.appendLine(QString("Error: Logging to %1 stopped: %2")
                                      .arg(QDir::toNativeSeparators(m_log->path()), m_log->failureReason()));
    }
    const bool running = m_log->running();
    m_button->setText(running ? "Stop Log" : "Log to File...");
    m_button->setAccessibleName(running ? "Stop Log" : "Log to File");
    // Waiting is shown only until the first frame is written. Between later recordings the text
    // below keeps the name and the counts in sight.
    if (running && m_triggered && !m_startOn.isEmpty() && !m_triggered->engine().recording() &&
        m_log->framesWritten() == 0)
        m_logStatus->setText(QString("Waiting for %1 to log to %2").arg(m_startOn, QFileInfo(m_log->path()).fileName()));
    else if (running || m_log->framesWritten() > 0)
        m_logStatus->setText(QString("%1 %2: %3 frames, %4")
                                 .arg(running ? "Logging to" : "Logged to", QFileInfo(m_log->path()).fileName())
                                 .arg(static_cast<qulonglong>(m_log->framesWritten()))
                                 .arg(sizeText(m_log->bytesWritten())));
}
