/*
 * Drives a ReplayPlayer from a small window: openFile() turns a path into a stream and hands it to
 * the player, applyOptions() pushes speed, loop and filter, and play(), pause() and stop() change
 * the player's state. The player is registered with the channel's sender from the constructor to
 * the destructor, and onVerdict() counts what comes back. The display is not updated frame by
 * frame: a timer calls refresh(), which reads the player's progress and sets the bar, the texts
 * and the buttons. The timer runs from openFile() or play() until the replay has ended and the
 * first read has been told.
 */
#include "app/sending/replaywindow.h"

#include "app/tools/prompt.h"
#include "app/tools/toolcontext.h"
#include "app/tools/valuelabel.h"
#include "channel/adapterchannel.h"
#include "sending/replaystream.h"
#include "settings/sendingkeys.h"
#include "settings/settingsstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int REFRESH_MS = 100;

struct Speed {
    const char* text;
    double factor;  // 0: as fast as the link takes
};
constexpr Speed SPEEDS[] = {{"x0.1", 0.1}, {"x0.25", 0.25}, {"x0.5", 0.5}, {"x1", 1.0}, {"x2", 2.0},
                            {"x5", 5.0},   {"x10", 10.0},   {"As fast as the link takes", 0.0}};
// Index into SPEEDS, not a factor: entry 3 is x1, so a speed added before it moves this number
// too.
constexpr int NORMAL_SPEED = 3;

// "123 18DAF110, 0x7DF": the identifiers to send; empty sends all.
std::vector<uint32_t> filterIds(const QString& text, bool& ok)
{
    std::vector<uint32_t> ids;
    ok = true;
    // A run of commas, semicolons and blanks parts two identifiers, and each part is read as hex
    // with or without 0x: "123, 0x7DF" gives 0x123 and 0x7DF.
    for (QString part : text.split(QRegularExpression("[,;\\s]+"), Qt::SkipEmptyParts)) {
        if (part.startsWith("0x", Qt::CaseInsensitive))
            part = part.mid(2);
        bool good = false;
        const uint id = part.toUInt(&good, 16);
        // A part that is not hex, or exceeds ID_MASK, is left out and clears ok, while the parts
        // after it are still read.
        if (!good || id > ID_MASK) {
            ok = false;
            continue;
        }
        ids.push_back(id);
    }
    return ids;
}

}  // namespace

QString replayFileText(const QString& name, size_t frames, const ReadResult& read)
{
    // Thousands are grouped the English way whatever the system's locale: 12345 gives "12,345
    // frames".
    const QString count = frames == 1 ? QStringLiteral("1 frame")
                                      : QLocale(QLocale::English).toString(qulonglong(frames)) + " frames";
    QString text = name + ": " + count;
    if (read.fileChanged)
        text += "; the file changed while it was read, the frames read before are replayed";
    else if (read.end == ReadResult::End::Damaged)
        text += QString("; damaged at %1, the frames before it are replayed")
                    .arg(QString::fromStdString(stopText(read)));
    return text;
}

ReplayWindow::ReplayWindow(const ToolContext& context)
    : ToolWindow("Replay", &context.owner), m_channel(context.channel), m_prompt(context.prompt)
{
    setObjectName("replayWindow");
    setWindowTitle("Replay - Zentaro");
    setAccessibleName("Replay");

    auto* layout = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    auto* open = new QPushButton("&Open Log...", this);
    open->setObjectName("replayOpen");
    open->setAccessibleName("Open log");
    open->setAccessibleDescription("Opens a candump log, an ASC trace, a BLF file or a text export");
    open->setAutoDefault(false);
    m_file = new ValueLabel("Log file", this, "No file");
    m_file->setObjectName("replayFile");
    fileRow->addWidget(open);
    fileRow->addWidget(m_file, 1);
    layout->addLayout(fileRow);

    auto* form = new QFormLayout;
    m_speed = new QComboBox(this);
    m_speed->setObjectName("replaySpeed");
    m_speed->setAccessibleName("Speed");
    // The factor travels as the item's data, which applyOptions() reads back, so the texts can
    // change freely.
    for (const Speed& speed : SPEEDS)
        m_speed->addItem(speed.text, speed.factor);
    m_speed->setCurrentIndex(NORMAL_SPEED);
    form->addRow("&Speed:", m_speed);
    m_loop = new QCheckBox("&Loop", this);
    m_loop->setObjectName("replayLoop");
    m_loop->setAccessibleName("Loop");
    form->addRow("", m_loop);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName("replayFilter");
    m_filter->setAccessibleName("Identifier filter");
    m_filter->setPlaceholderText("all identifiers (or e.g. 123 18DAF110)");
    form->addRow("&Identifiers:", m_filter);
    layout->addLayout(form);

    auto* controls = new QHBoxLayout;
    // Makes one control button; the accessible name is the label without its mnemonic mark, so
    // "P&ause" is announced as "Pause".
    const auto button = [&](const QString& text, const QString& name, auto handler) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAccessibleName(QString(text).remove('&'));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, handler);
        controls->addWidget(b);
        return b;
    };
    m_play = button("&Play", "replayPlay", [this] { play(); });
    m_pause = button("P&ause", "replayPause", [this] { pause(); });
    m_stop = button("S&top", "replayStop", [this] { stop(); });
    controls->addStretch();
    layout->addLayout(controls);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName("replayProgress");
    m_progress->setAccessibleName("Replay progress");
    layout->addWidget(m_progress);
    m_counts = new ValueLabel("Frames sent", this);
    m_counts->setObjectName("replayCounts");
    layout->addWidget(m_counts);
    layout->addStretch();

    connect(open, &QPushButton::clicked, this, [this] {
        const QString path = m_prompt.fileToRead(this, "Open Log", openSettingsStore()->value(SendingKeys::REPLAY_FOLDER).toString(),
                                                 "Capture files (*.log *.asc *.blf *.txt);;All files (*)");
        if (!path.isEmpty())
            openFile(path);
    });
    // Connected only after the speeds are filled in and x1 is chosen, so building the window does
    // not call applyOptions().
    connect(m_speed, &QComboBox::currentIndexChanged, this, [this] { applyOptions(); });
    connect(m_loop, &QCheckBox::toggled, this, [this] { applyOptions(); });
    connect(m_filter, &QLineEdit::editingFinished, this, [this] { applyOptions(); });

    restorePlacement({520, 240});
    m_channel.sender().addSource(&m_player, this);
    refresh();
}

ReplayWindow::~ReplayWindow()
{
    // The sender was given a pointer to m_player in the constructor; it has to go here, before the
    // members are destroyed at the end of this destructor.
    m_channel.sender().removeSource(&m_player);
    m_channel.sender().forget(this);
}

// The file is streamed off the window's thread: opening never blocks (a FIFO or a
// device is refused) and what its first read finds is said in the file line.
bool ReplayWindow::openFile(const QString& path)
{
    std::string error;
    std::unique_ptr<ReplayStream> stream = ReplayStream::open(QFile::encodeName(path).toStdString(), error);
    if (!stream) {
        m_prompt.warn(this, "Error: " + QString::fromLocal8Bit(error.c_str()));
        return false;
    }
    // The old replay is stopped only once the new file has opened, so a failed open leaves the
    // current one as it is.
    m_player.stop();
    // Borrowed pointer, taken before the move empties the unique_ptr; the player owns the stream
    // from the next line on.
    m_stream = stream.get();
    m_player.load(std::move(stream));
    m_fileName = QFileInfo(path).fileName();
    // Makes showFirstRead() tell about this file again, and keeps the timer alive until it has.
    m_firstReadShown = false;
    m_accepted = m_failures = 0;
    openSettingsStore()->setValue(SendingKeys::REPLAY_FOLDER, QFileInfo(path).absolutePath());
    applyOptions();
    m_refresh.start(REFRESH_MS, this);
    refresh();
    return true;
}

// Runs when an option changes, when a file is opened and before playing, so the player holds what
// the fields show. Typed filter text counts once Enter is pressed or the field is left; a bad
// entry turns it red, but the valid ones still go to the player.
void ReplayWindow::applyOptions()
{
    m_player.setSpeed(m_speed->currentData().toDouble(), Sender::nowUs());
    m_player.setLoop(m_loop->isChecked());
    bool ok = true;
    m_player.setFilter(filterIds(m_filter->text(), ok));
    m_filter->setStyleSheet(ok ? QString() : QString("color: red"));
    m_channel.sender().wake();
}

void ReplayWindow::play()
{
    if (!m_channel.sender().isOpen()) {
        m_prompt.warn(this, "Error: CAN channel not open.");
        return;
    }
    // Resuming from a pause keeps the counts; any other start begins again at zero.
    if (m_player.progress().state != ReplayPlayer::State::Paused)
        m_accepted = m_failures = 0;
    applyOptions();
    m_player.play(Sender::nowUs());
    m_channel.sender().wake();
    m_channel.watchAnswers();
    m_refresh.start(REFRESH_MS, this);
    refresh();
}

void ReplayWindow::pause()
{
    m_player.pause(Sender::nowUs());
    refresh();
}

void ReplayWindow::stop()
{
    m_player.stop();
    refresh();
}

void ReplayWindow::onVerdict(const SendOutcome& outcome)
{
    // A long replay reports failures as a count, not one message per frame.
    if (outcome.verdict == SendVerdict::Accepted)
        ++m_accepted;
    else
        ++m_failures;
}

void ReplayWindow::refresh()
{
    const ReplayPlayer::Progress progress = m_player.progress();
    // At least 1: a maximum of 0 would show a busy bar while nothing is loaded.
    m_progress->setMaximum(int(std::clamp<size_t>(progress.total, 1, INT32_MAX)));
    // Position and total are capped at INT32_MAX because the bar takes int.
    m_progress->setValue(int(std::min<size_t>(progress.position, INT32_MAX)));
    QString text = QString("Frames sent: %1 / %2").arg(progress.sent).arg(progress.total);
    if (!progress.totalKnown)
        text += " read so far";
    if (progress.loops > 0)
        text += QString(", round %1").arg(progress.loops + 1);
    if (m_failures > 0)
        text += QString(", %1 refused or timed out").arg(m_failures);
    m_counts->setText(text);
    showFirstRead();
    const bool playing = progress.state == ReplayPlayer::State::Playing;
    // Play stays enabled while the total is unknown; a file read to its end with 0 frames disables
    // it.
    m_play->setEnabled(!playing && m_stream && (!progress.totalKnown || progress.total > 0));
    m_pause->setEnabled(playing);
    m_stop->setEnabled(playing || progress.state == ReplayPlayer::State::Paused);
    // Only now is there nothing left to update: a paused replay keeps the timer, and so does a
    // file whose first read is not over.
    if (!playing && progress.state != ReplayPlayer::State::Paused && m_firstReadShown)
        m_refresh.stop();
}

// The file line: its name, then its frames and any damage once it has been read.
void ReplayWindow::showFirstRead()
{
    if (!m_stream) {
        m_file->setText("No file");
        m_firstReadShown = true;
        return;
    }
    const std::optional<ReadResult> read = m_stream->firstRead();
    if (!read) {
        // A long file is read whole only as it plays: its frames are told then.
        m_file->setText(m_fileName);
        return;
    }
    if (m_firstReadShown)
        return;
    m_firstReadShown = true;
    // The total is dereferenced directly, which relies on the stream knowing it once firstRead()
    // has a result.
    m_file->setText(replayFileText(m_fileName, *m_stream->total(), *read));
}

void ReplayWindow::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_refresh.timerId())
        refresh();
    QWidget::timerEvent(event);
}
