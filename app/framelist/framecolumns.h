// The frame list's column widths: fitted to the widest text of each column and its
// header in the list's own font, replaced by the widths the operator dragged.
#pragma once

#include <vector>

class FrameListView;

class FrameColumns final {
public:
    // Sizes the view's columns to their texts.
    explicit FrameColumns(FrameListView* view);

    // The fitted widths together: what the list must show without scrolling sideways.
    [[nodiscard]] int fittedWidth() const;
    // Applies the widths the operator dragged in an earlier run.
    void restore();
    // Remembers the columns whose width the operator changed.
    void save() const;

private:
    FrameListView* m_view;
    std::vector<int> m_fitted;
};
