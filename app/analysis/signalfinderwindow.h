// Companion window: the user marks when a button was pressed (or loads a reference
// series from a CSV file), the finder ranks the frame list's bit fields by how well
// they explain it, the best is plotted, and chosen fields become a draft DBC file.
// The search runs off the window's thread with its progress shown and can be
// cancelled; a cancelled search leaves the results before it. Capture comparison is
// reached from here.
#pragma once

#include "analysis/draftdatabase.h"
#include "analysis/signalfinder.h"
#include "app/tools/toolcontext.h"
#include "app/tools/toolwindow.h"
#include "plots/plotfeed.h"

#include <QPointer>
#include <QTimer>

#include <optional>
#include <vector>

class CaptureCompareWindow;
class FinderSearch;
class PlotWidget;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTableWidget;
class ValueLabel;

class SignalFinderWindow final : public ToolWindow {
    Q_OBJECT

public:
    explicit SignalFinderWindow(const ToolContext& context);
    ~SignalFinderWindow() override;

    // Marks a range in seconds after the frame list's first frame.
    void addMark(double fromSeconds, double toSeconds, bool pressed);
    bool loadReference(const QString& path);
    // Ranks the frame list's fields on a thread of its own; when done, the best is
    // selected and plotted.
    void find();
    void cancelFind();
    [[nodiscard]] bool searching() const;
    [[nodiscard]] FinderSearch& search() const { return *m_search; }
    // The comparison window, made on first use.
    CaptureCompareWindow& compareWindow();
    // The ranked candidate at `row` goes into the draft under `name`.
    void addToDraft(int row, const QString& name, const QString& unit);
    bool writeDraft(const QString& path);

    [[nodiscard]] const std::vector<FieldCandidate>& ranking() const { return m_ranking; }
    [[nodiscard]] const std::vector<DraftSignal>& draft() const { return m_draft; }

private:
    void togglePressed(bool pressed);
    void chooseReference();
    void chooseDraftFile();
    void searched(std::vector<FrameRow> frames, std::vector<FieldCandidate> ranking, bool cancelled);
    void showCandidate(int row);
    void listMarks();
    [[nodiscard]] uint64_t firstMicros() const;
    [[nodiscard]] uint64_t newestMicros() const;

    ToolContext m_context;
    std::vector<MarkedRange> m_marks;
    std::vector<ReferencePoint> m_reference;
    std::vector<FrameRow> m_frames;  // what the last search ran on
    std::vector<FieldCandidate> m_ranking;
    std::vector<DraftSignal> m_draft;
    std::vector<PlotChannel> m_channels;
    std::optional<uint64_t> m_pressedSince;
    FinderSearch* m_search;
    QTimer m_progressPoll;
    QPointer<CaptureCompareWindow> m_compare;

    QPushButton* m_pressed;
    QDoubleSpinBox* m_from;
    QDoubleSpinBox* m_to;
    QListWidget* m_markList;
    QLabel* m_referenceLabel;
    ValueLabel* m_status;
    QPushButton* m_find;
    QPushButton* m_cancel;
    QProgressBar* m_progress;
    QTableWidget* m_table;
    PlotWidget* m_plot;
    QLineEdit* m_name;
    QLineEdit* m_unit;
    QListWidget* m_draftList;
};
