// "Log to File..." in the tool row: every listed frame streamed to a file while it
// arrives, and beside it what the frame list could not keep (its capture file
// failing, rows dropped when full), looked at twice a second.
#pragma once

#include "app/tools/toolcontext.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class CaptureConsumer;
class LiveLog;
class TriggeredLog;
struct LogTriggers;
class QLabel;
class QPushButton;
class ToolRow;
class ValueLabel;
struct NotKeptRun;

// "Not kept: 12 frames (12 frames not kept after row 3)": beside the tool row, the
// latest gap and how many there were before it.
[[nodiscard]] QString notKeptStatusText(const std::vector<NotKeptRun>& runs);

class LiveLogControl final : public QObject {
    Q_OBJECT

public:
    LiveLogControl(const ToolContext& context, ToolRow& row);
    ~LiveLogControl() override;

    // Starts a log in a file the operator chooses, or stops the one running.
    void onLogToFile();

private:
    void stopLog();
    void refresh();
    // The triggers' gate in front of the log, or null with none asked; false with a message.
    bool setUpTriggers(const LogTriggers& triggers);
    void showTriggerEvents();
    // What the capture feeds: the trigger gate when there is one, else the log itself.
    [[nodiscard]] CaptureConsumer* subscriber() const;
    void noteClosedGaps();

    ToolContext m_context;
    std::unique_ptr<LiveLog> m_log;
    std::unique_ptr<TriggeredLog> m_triggered;  // when the log records on triggers
    QString m_startOn;
    QPushButton* m_button = nullptr;
    ValueLabel* m_logStatus = nullptr;
    ValueLabel* m_captureStatus = nullptr;
    bool m_subscribed = false;
    uint64_t m_shownDropped = 0;
    size_t m_gapsNoted = 0;  // runs of frames not kept already said in the info box
};
