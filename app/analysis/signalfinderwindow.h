// Companion window: the user marks when a button was pressed (or loads a reference
// series from a CSV file), the finder ranks the frame list's bit fields by how well
// they explain it, the best is plotted, and chosen fields become a draft DBC file.
#pragma once

#include "analysis/draftdatabase.h"
#include "analysis/signalfinder.h"
#include "app/tools/toolcontext.h"
#include "app/tools/toolwindow.h"
#include "plots/plotfeed.h"

#include <optional>
#include <thread>
#include <vector>

class PlotWidget;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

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
    [[nodiscard]] bool searching() const { return m_searching; }
    // The ranked candidate at `row` goes into the draft under `name`.
    void addToDraft(int row, const QString& name, const QString& unit);
    bool writeDraft(const QString& path);

    [[nodiscard]] const std::vector<FieldCandidate>& ranking() const { return m_ranking; }
    [[nodiscard]] const std::vector<DraftSignal>& draft() const { return m_draft; }

private:
    void togglePressed(bool pressed);
    void chooseReference();
    void chooseDraftFile();
    void showRanking(std::vector<FrameRow> frames, std::vector<FieldCandidate> ranking);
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
    std::thread m_worker;
    bool m_searching = false;

    QPushButton* m_pressed;
    QDoubleSpinBox* m_from;
    QDoubleSpinBox* m_to;
    QListWidget* m_markList;
    QLabel* m_referenceLabel;
    QLabel* m_status;
    QTableWidget* m_table;
    PlotWidget* m_plot;
    QLineEdit* m_name;
    QLineEdit* m_unit;
    QListWidget* m_draftList;
};
