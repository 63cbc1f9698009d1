// Save Frame List: the rows listed when it is clicked go to a file on a worker, with
// a progress box the operator can cancel; and what the list holds that no file has.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class FrameListModel;
class FrameListSave;
class Prompt;
class QProgressDialog;
class QTimer;
class QWidget;
struct NotKeptRun;

// What a save that finished says when frames were not kept before it: the file holds
// every row listed, but the capture has gaps, and where they are.
[[nodiscard]] QString incompleteSaveText(const QString& path, const std::vector<NotKeptRun>& runs);

class FrameListSaver final : public QObject {
    Q_OBJECT

public:
    FrameListSaver(QWidget& owner, FrameListModel& frames, Prompt& prompt);
    // Stops a save still running; the file it would replace stays.
    ~FrameListSaver() override;

    void save();
    [[nodiscard]] bool isSaving() const { return m_save != nullptr; }

    // The list was cleared: what a save still running writes is no longer the list.
    void listCleared();
    // Every row listed now is in a file already (an opened capture).
    void allSaved();
    // Rows listed that no save has written.
    [[nodiscard]] size_t unsavedRows() const;

signals:
    // A save ended, however it went.
    void finished();

private:
    void onProgress();
    void finish();

    QWidget& m_owner;
    FrameListModel& m_frames;
    Prompt& m_prompt;
    std::unique_ptr<FrameListSave> m_save;
    QPointer<QProgressDialog> m_progress;
    QTimer* m_timer = nullptr;
    uint64_t m_clearCount = 0;
    uint64_t m_saveClearCount = 0;
    size_t m_savedRows = 0;
};
