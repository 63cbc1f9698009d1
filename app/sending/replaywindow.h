// Replay: plays a candump log or an ASC trace onto the bus through the window's sender,
// with the file's timing scaled, or as fast as the link takes.
#pragma once

#include "app/tools/toolwindow.h"
#include "sending/replayplayer.h"
#include "sending/sendverdict.h"

#include <QBasicTimer>

class AdapterChannel;
class Prompt;
struct ToolContext;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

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

    AdapterChannel& m_channel;
    Prompt& m_prompt;
    ReplayPlayer m_player;
    QLabel* m_file = nullptr;
    QComboBox* m_speed = nullptr;
    QCheckBox* m_loop = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_play = nullptr;
    QPushButton* m_pause = nullptr;
    QPushButton* m_stop = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_counts = nullptr;
    QBasicTimer m_refresh;
    uint64_t m_accepted = 0;
    uint64_t m_failures = 0;
};
