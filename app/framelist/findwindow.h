// Companion window: finds frame-list rows by identifier, data pattern and direction.
// Long lists are scanned in slices between events, so the window never freezes.
#pragma once

#include "app/tools/toolwindow.h"
#include "monitor/framesearch.h"


#include <functional>

class FrameListView;
class FrameListModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class ValueLabel;

class FindWindow final : public ToolWindow {
    Q_OBJECT

public:
    // Rows scanned between two looks at the event queue: a few milliseconds.
    static constexpr size_t SLICE_ROWS = size_t{1} << 22;

    FindWindow(FrameListModel& model, FrameListView& view, QWidget* parent);

    // With the identifier field ready to type over.
    void present() override;
    // F3 and Shift+F3: the next match after (before) the current row, wrapping around.
    void findNext() { start(true); }
    void findPrevious() { start(false); }

    [[nodiscard]] bool searching() const { return m_searching; }
    [[nodiscard]] QString statusText() const;
    // The row the last search found, or NO_ROW.
    [[nodiscard]] size_t foundRow() const { return m_found; }

signals:
    void finished();

private:
    void start(bool forward);
    void step();
    void finish(size_t row);

    FrameListModel& m_model;
    FrameListView& m_view;
    QLineEdit* m_id;
    QLineEdit* m_data;
    QComboBox* m_direction;
    QPushButton* m_next;
    QPushButton* m_previous;
    ValueLabel* m_status;

    FramePattern m_pattern;
    bool m_searching = false;
    bool m_forward = true;
    size_t m_cursor = 0;     // next row to look at
    size_t m_left = 0;       // rows still to look at, wrap included
    size_t m_found = NO_ROW;
    uint64_t m_serial = 0;   // a new search or a cleared list ends the old one
};
