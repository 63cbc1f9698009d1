// Replay: plays a candump log or an ASC trace onto the bus through the window's sender,
// with the file's timing scaled, or as fast as the link takes.
#pragma once

#include "app/tools/toolwindow.h"
#include "sending/replayplayer.h"
#include "sending/sendverdict.h"

#include <QBasicTimer>

class AdapterChannel;
class ReplayStream;
struct ReadResult;
class Prompt;
struct ToolContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ValueLabel;

// The file line once the first read is over: "drive.log: 4 frames", with where it
// was damaged or that it changed while read.
[[nodiscard]] QString replayFileText(const QString& name, size_t frames, const ReadResult& read);

class ReplayWindow final : public ToolWindow, public SendListener {
    Q_OBJECT

public:
    explicit ReplayWindow(const ToolContext& context);
    ~ReplayWindow() override;

    [[nodiscard]] ReplayPlayer& player() { return m_player; }

    bool openFile(const QString& path);
    void play();
    void pause();
    void stop();
    [[nodiscard]] uint64_t failures() const { return m_failures; }

    void onVerdict(const SendOutcome& outcome) override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void applyOptions();
    void refresh();
    void showFirstRead();

    AdapterChannel& m_channel;
    Prompt& m_prompt;
    ReplayPlayer m_player;
    ValueLabel* m_file = nullptr;
    QComboBox* m_speed = nullptr;
    QCheckBox* m_loop = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    QProgressBar* m_progress = nullptr;
    ValueLabel* m_counts = nullptr;
    QBasicTimer m_refresh;
    ReplayStream* m_stream = nullptr;  // the player's, while it plays this file
    QString m_fileName;
    bool m_firstReadShown = true;
    uint64_t m_accepted = 0;
    uint64_t m_failures = 0;
};
