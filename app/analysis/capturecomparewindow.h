// Companion window: two captures side by side, each a capture file or a stretch of
// the frame list. Lists what differs, strongest first: identifiers only in one,
// identifiers whose period or length changed, bits and bytes that behave otherwise.
// Files are read and compared off the window's thread, and a comparison can be
// cancelled; the list before it then stays.
#pragma once

#include "analysis/capturecompare.h"
#include "app/analysis/comparejob.h"
#include "app/tools/toolcontext.h"
#include "app/tools/toolwindow.h"

#include <QTimer>

#include <optional>
#include <vector>

class CaptureSourceBox;
class QPushButton;
class QTableWidget;
class ValueLabel;

class CaptureCompareWindow final : public ToolWindow {
    Q_OBJECT

public:
    CaptureCompareWindow(const ToolContext& context, QWidget* owner);
    ~CaptureCompareWindow() override;

    // Side 0 is A, 1 is B.
    [[nodiscard]] CaptureSourceBox& side(int index) const { return *m_sides[index]; }
    // Opens the files and starts comparing; false, with a warning, when a side is refused.
    bool compare();
    void cancel();
    [[nodiscard]] bool comparing() const { return m_job->running(); }
    [[nodiscard]] CompareJob& job() const { return *m_job; }
    // What the list shows, strongest first.
    [[nodiscard]] const std::vector<CaptureDifference>& differences() const { return m_differences; }

private:
    [[nodiscard]] std::optional<CompareJob::Side> sideOf(int index);
    void chooseFile(int index);
    void compared(CompareJob::Outcome outcome);
    void showProgress();

    ToolContext m_context;
    CompareJob* m_job;
    std::vector<CaptureDifference> m_differences;
    QTimer m_progressPoll;

    CaptureSourceBox* m_sides[2];
    QPushButton* m_compare;
    QPushButton* m_cancel;
    ValueLabel* m_status;
    QTableWidget* m_table;
};
