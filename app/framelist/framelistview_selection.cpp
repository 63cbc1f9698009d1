// Selecting rows in the frame list: the mouse, the keys, and telling the window and
// assistive technology what changed.
#include "app/framelist/framelistview.h"

#include "app/framelist/framelistaccessible.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

// The empty list has to return first: with no rows the upper bound rows - 1 would be -1, below the
// lower bound, and std::clamp is undefined then. Otherwise both ends are pulled into the list, so
// 90..150 in a list of 100 rows selects 90..99.
void FrameListView::selectRows(int first, int last)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    m_selection.select(std::clamp(first, 0, rows - 1), std::clamp(last, 0, rows - 1));
    viewport()->update();
    announceSelection();
}

void FrameListView::deselectRows(int first, int last)
{
    m_selection.deselect(first, last);
    viewport()->update();
    announceSelection();
}

// An already empty selection returns before anything is announced, so listeners hear of no change
// that did not happen.
void FrameListView::clearSelection()
{
    if (m_selection.isEmpty())
        return;
    m_selection.clear();
    viewport()->update();
    announceSelection();
}

void FrameListView::announceSelection()
{
    emit selectionChanged();
    FrameListAccessible::selectionChanged(this);
}

void FrameListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAt(event->position().toPoint().y());
    if (row >= 0)
        moveCurrent(row, event->modifiers(), true);
    else if (!(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
        clearSelection();
}

void FrameListView::mouseMoveEvent(QMouseEvent* event)
{
    const int rows = rowCount();
    // Without an anchor there is no row to drag from. Ctrl is left out because the move below
    // replaces the selection, which would lose the rows toggled one by one.
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0 || rows == 0 ||
        (event->modifiers() & Qt::ControlModifier))
        return;
    // Dragging past the edges scrolls on, a row at a time.
    const int y = event->position().toPoint().y();
    // Integer division rounds toward zero, so above the viewport y needs its own case: with rows
    // 20 high, -5 / 20 is 0 and would never scroll up. With -1 and first visible row 40, the drag
    // reaches row 39.
    const int offset = y < 0 ? -1 : y / m_rowHeight;
    moveCurrent(std::clamp(firstVisibleRow() + offset, 0, rows - 1), Qt::ShiftModifier, false);
}

void FrameListView::keyPressEvent(QKeyEvent* event)
{
    const int rows = rowCount();
    if (rows == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        m_selection.clear();
        selectRows(0, rows - 1);
        return;
    }
    // With no current row (-1) the page keys count from row 0, while Up and Down both land on row
    // 0 itself.
    const int current = std::max(m_current, 0);
    const int page = fullyVisibleRows();
    int row = 0;
    switch (event->key()) {
    case Qt::Key_Up: row = m_current < 0 ? 0 : current - 1; break;
    case Qt::Key_Down: row = m_current < 0 ? 0 : current + 1; break;
    case Qt::Key_PageUp: row = current - page; break;
    case Qt::Key_PageDown: row = current + page; break;
    case Qt::Key_Home: row = 0; break;
    case Qt::Key_End: row = rows - 1; break;
    case Qt::Key_Space:
        if (m_current >= 0 && (event->modifiers() & Qt::ControlModifier)) {
            moveCurrent(m_current, Qt::ControlModifier, true);
            return;
        }
        [[fallthrough]];
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // The clamp keeps steps past either end in the list: from row 95 of 100, a page of 20 gives
    // 115 and ends at 99.
    moveCurrent(std::clamp(row, 0, rows - 1), event->modifiers(), false);
}

// The one path for clicks, drags and cursor keys. Shift leaves the anchor where it is, so ranges
// pivot on it: a click on 5, then Shift on 9, selects 5..9, and Shift on 3 then gives 3..5. Ctrl
// with Shift adds the range to what was selected. The other two branches move the anchor to the
// row.
void FrameListView::moveCurrent(int row, Qt::KeyboardModifiers modifiers, bool toggle)
{
    if ((modifiers & Qt::ShiftModifier) && m_anchor >= 0) {
        if (!(modifiers & Qt::ControlModifier))
            m_selection.clear();
        m_selection.select(m_anchor, row);
    } else if (modifiers & Qt::ControlModifier) {
        // Ctrl with a cursor key moves the current row alone; a click toggles it.
        if (toggle)
            m_selection.toggle(row);
        m_anchor = row;
    } else {
        m_selection.clear();
        m_selection.select(row, row);
        m_anchor = row;
    }
    // Set before the announcements, so that a listener asking for currentRow() gets the new row.
    m_current = row;
    scrollToRow(row);
    viewport()->update();
    announceSelection();
    FrameListAccessible::currentRowChanged(this);
}
