/*
 * Presents the frame list to assistive tools as a table with a header row, using Qt's
 * accessibility interfaces. The table object makes cell objects on demand, registers them with
 * QAccessible and remembers their ids by row and column; a cell stores just its position and asks
 * the view for the rest. Row -1 stands for the header in cells, keys and child indexes alike. The
 * view reports changes through the static methods, which send events; QAccessible hands table
 * model events back to modelChange, where cached cells are dropped if they may be stale.
 */
#include "app/framelist/framelistaccessible.h"

#include "app/framelist/framelistview.h"

#include <QHeaderView>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <mutex>

namespace {

// An assistive tool asking for every selected row of a ten-million-row selection
// would otherwise get ten million entries at once.
constexpr int MAX_LISTED_SELECTION = 100000;

qint64 cellKey(int row, int column)
{
    // Adding 1 keeps the header's row -1 from going negative: header column 3 gives key 3, and row
    // 2, column 3 gives (3 << 16) | 3 = 196611. Columns must stay below 65536 or they would run
    // into the row bits.
    return (static_cast<qint64>(row) + 1) << 16 | static_cast<qint64>(column);
}

// One cell of the list, or (row -1) one of its column headers. It holds no text:
// everything is read from the view when asked.
class FrameListCell final : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    FrameListCell(FrameListView* view, int row, int column) : m_view(view), m_row(row), m_column(column) {}

    [[nodiscard]] bool isValid() const override
    {
        // A header cell passes the row test even in an empty list, since -1 < 0. A cell a tool
        // still holds turns invalid when the view dies or the list shrinks below it.
        return m_view && m_view->model() && m_column < m_view->header()->count()
               && m_row < m_view->model()->rowCount();
    }
    [[nodiscard]] QObject* object() const override { return nullptr; }
    [[nodiscard]] QWindow* window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    [[nodiscard]] QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_view); }
    [[nodiscard]] QAccessibleInterface* child(int) const override { return nullptr; }
    [[nodiscard]] int childCount() const override { return 0; }
    [[nodiscard]] int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    [[nodiscard]] QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

    [[nodiscard]] QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        QAbstractItemModel* model = m_view->model();
        // Headers answer to Name alone; the other text kinds come back empty.
        if (m_row < 0)
            return t == QAccessible::Name ? model->headerData(m_column, Qt::Horizontal).toString() : QString();
        const QModelIndex index = model->index(m_row, m_column);
        switch (t) {
        case QAccessible::Name: return model->data(index).toString();
        case QAccessible::Description: return model->data(index, Qt::ToolTipRole).toString();
        default: return {};
        }
    }

    [[nodiscard]] QRect rect() const override
    {
        if (!isValid())
            return {};
        const QHeaderView* header = m_view->header();
        const int x = header->sectionViewportPosition(m_column);
        const int width = header->sectionSize(m_column);
        if (m_row < 0)
            return QRect(header->mapToGlobal(QPoint(x, 0)), QSize(width, header->height()));
        // Rows above the window get a negative y. With first visible row 100 and a row height of
        // 20, row 103 starts at y = 60.
        const int y = (m_row - m_view->firstVisibleRow()) * m_view->rowHeight();
        return QRect(m_view->viewport()->mapToGlobal(QPoint(x, y)), QSize(width, m_view->rowHeight()));
    }

    [[nodiscard]] QAccessible::Role role() const override
    {
        return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
    }

    [[nodiscard]] QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid())
            return st;
        const QRect shown(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
        // Tested for data rows alone: the header lies outside the viewport and would otherwise
        // count as offscreen.
        if (m_row >= 0 && !shown.intersects(rect()))
            st.invisible = st.offscreen = true;
        if (m_row >= 0) {
            st.selectable = st.multiSelectable = st.extSelectable = true;
            st.focusable = true;
            st.selected = m_view->isRowSelected(m_row);
            // Focus belongs to a whole row, so its first cell stands for it, the same cell
            // focusChild() returns.
            st.focused = m_view->hasFocus() && m_row == m_view->currentRow() && m_column == 0;
        }
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast must come before the conversion to void*: the second base class sits at another
        // address than the object itself. Header cells get null here and so are not offered as
        // table cells.
        if (type == QAccessible::TableCellInterface && m_row >= 0)
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    [[nodiscard]] bool isSelected() const override { return isValid() && m_view->isRowSelected(m_row); }
    [[nodiscard]] QList<QAccessibleInterface*> columnHeaderCells() const override
    {
        // The cast relies on makeInterface, which gives a FrameListView this table type as its
        // interface.
        auto* table = static_cast<FrameListAccessible*>(parent());
        return table ? QList<QAccessibleInterface*>{table->headerCell(m_column)} : QList<QAccessibleInterface*>{};
    }
    [[nodiscard]] QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    [[nodiscard]] int columnIndex() const override { return m_column; }
    [[nodiscard]] int rowIndex() const override { return m_row; }
    [[nodiscard]] int columnExtent() const override { return 1; }
    [[nodiscard]] int rowExtent() const override { return 1; }
    [[nodiscard]] QAccessibleInterface* table() const override { return parent(); }

private:
    // Turns null when the view is destroyed, which isValid() and window() check for.
    QPointer<FrameListView> m_view;
    int m_row;
    int m_column;
};

// Qt tries an object's class name and then its base classes' names, so null here means "not mine"
// and lets the search go on. The name test is also what makes the static_cast below hold.
QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("FrameListView") && object && object->isWidgetType())
        return new FrameListAccessible(static_cast<FrameListView*>(object));
    return nullptr;
}

bool listening(FrameListView* view)
{
    return QAccessible::isActive() && view->isVisible();
}

}  // namespace

FrameListAccessible::FrameListAccessible(FrameListView* view)
    : QAccessibleWidget(view, QAccessible::Table)
{
}

FrameListAccessible::~FrameListAccessible()
{
    forgetCells();
}

void FrameListAccessible::installFactory()
{
    // The constructor of each view calls installFactory(), so the flag keeps the registration to
    // one run.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(makeInterface); });
}

void FrameListAccessible::rowsAppended(FrameListView* view, int first, int last)
{
    if (!listening(view))
        return;
    // The event can live on the stack because updateAccessibility handles it before returning.
    // Both row numbers are inclusive.
    QAccessibleTableModelChangeEvent event(view, QAccessibleTableModelChangeEvent::RowsInserted);
    event.setFirstRow(first);
    event.setLastRow(last);
    QAccessible::updateAccessibility(&event);
}

void FrameListAccessible::rowsReset(FrameListView* view)
{
    // Unlike the other notifiers this one does not ask whether the view is visible: a hidden list
    // may still have cached cells, and this event is what makes modelChange drop them.
    if (!QAccessible::isActive())
        return;
    QAccessibleTableModelChangeEvent event(view, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&event);
}

void FrameListAccessible::selectionChanged(FrameListView* view)
{
    if (!listening(view))
        return;
    QAccessibleEvent event(view, QAccessible::SelectionWithin);
    QAccessible::updateAccessibility(&event);
}

void FrameListAccessible::currentRowChanged(FrameListView* view)
{
    // A current row that moves while the focus is elsewhere is not reported, as a focus event
    // would pull the tool to this list.
    if (!listening(view) || !view->hasFocus() || view->currentRow() < 0)
        return;
    auto* table = static_cast<FrameListAccessible*>(QAccessible::queryAccessibleInterface(view));
    // The index is -1 when the cell's number does not fit an int; no event is sent then, since it
    // could not name the child.
    const int index = table ? table->childIndex(view->currentRow(), 0) : -1;
    if (index < 0)
        return;
    QAccessibleEvent event(view, QAccessible::Focus);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

void FrameListAccessible::descriptionChanged(FrameListView* view)
{
    if (!listening(view))
        return;
    QAccessibleEvent event(view, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

FrameListView* FrameListAccessible::view() const
{
    return static_cast<FrameListView*>(widget());
}

QString FrameListAccessible::text(QAccessible::Text t) const
{
    // While the list has stopped following, the hint on screen replaces the widget's own
    // description, so descriptionChanged must be sent whenever that state flips.
    if (t == QAccessible::Description) {
        const QString hint = view()->followHint();
        if (!hint.isEmpty())
            return hint;
    }
    return QAccessibleWidget::text(t);
}

int FrameListAccessible::columnCount() const
{
    return view()->model() ? view()->header()->count() : 0;
}

int FrameListAccessible::rowCount() const
{
    return view()->model() ? view()->model()->rowCount() : 0;
}

int FrameListAccessible::childCount() const
{
    // The extra row is the header: 10 rows of 5 columns make 55 children. The product is formed in
    // 64 bits because many rows times several columns can exceed int; it is then capped.
    const qint64 count = (static_cast<qint64>(rowCount()) + 1) * columnCount();
    return static_cast<int>(std::min<qint64>(count, INT_MAX));
}

int FrameListAccessible::childIndex(int row, int column) const
{
    // Children are numbered row by row after the header. With 8 columns, row 2, column 3 is (2 +
    // 1) * 8 + 3 = 27, and child() turns 27 back into 27 / 8 - 1 = 2 and 27 % 8 = 3. The two
    // formulas must change together.
    const qint64 index = (static_cast<qint64>(row) + 1) * columnCount() + column;
    return index <= INT_MAX ? static_cast<int>(index) : -1;
}

QAccessibleInterface* FrameListAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount())
        return nullptr;
    return cell(index / columns - 1, index % columns);
}

int FrameListAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* cell = dynamic_cast<const FrameListCell*>(child);
    // Rejects interfaces of another type and cells that belong to a different list.
    if (!cell || cell->parent() != this)
        return -1;
    return childIndex(cell->rowIndex(), cell->columnIndex());
}

QAccessibleInterface* FrameListAccessible::childAt(int x, int y) const
{
    FrameListView* list = view();
    const QPoint global(x, y);
    const QHeaderView* header = list->header();
    const QPoint inHeader = header->mapFromGlobal(global);
    // The header is tried first because it lies outside the viewport, where rowAt() knows no rows.
    if (header->rect().contains(inHeader)) {
        const int column = header->logicalIndexAt(inHeader.x());
        return column >= 0 ? headerCell(column) : nullptr;
    }
    const QPoint inRows = list->viewport()->mapFromGlobal(global);
    if (!list->viewport()->rect().contains(inRows))
        return nullptr;
    const int row = list->rowAt(inRows.y());
    // The header shares the viewport's left edge and scroll offset, so an x inside the rows can be
    // looked up in it directly. Beyond the last column it gives -1.
    const int column = header->logicalIndexAt(inRows.x());
    return row >= 0 && column >= 0 ? cell(row, column) : nullptr;
}

QAccessibleInterface* FrameListAccessible::focusChild() const
{
    const int row = view()->currentRow();
    return view()->hasFocus() && row >= 0 ? cell(row, 0) : nullptr;
}

void* FrameListAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessibleInterface* FrameListAccessible::cellAt(int row, int column) const
{
    // Row -1 must be refused here, because cell() would take it as the header.
    if (row < 0 || row >= rowCount())
        return nullptr;
    return cell(row, column);
}

QAccessibleInterface* FrameListAccessible::headerCell(int column) const
{
    return cell(-1, column);
}

QAccessibleInterface* FrameListAccessible::cell(int row, int column) const
{
    if (column < 0 || column >= columnCount() || row < -1 || row >= rowCount())
        return nullptr;
    const qint64 key = cellKey(row, column);
    // A key not cached yet yields id 0, which QAccessible does not hand out, so 0 means the cell
    // has to be made.
    if (const QAccessible::Id id = m_cells.value(key))
        return QAccessible::accessibleInterface(id);
    auto* made = new FrameListCell(view(), row, column);
    // Registering gives the object to QAccessible, which deletes it by id in forgetCells(). The
    // hash holds ids, not pointers.
    m_cells.insert(key, QAccessible::registerAccessibleInterface(made));
    return made;
}

void FrameListAccessible::forgetCells()
{
    // The ids must be released before the hash is cleared, or the registered cells could no longer
    // be found and would stay alive.
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

int FrameListAccessible::selectedRowCount() const
{
    qint64 count = 0;
    // Both ends of a range belong to it, so 5 to 9 counts as 5 rows. The sum is kept in 64 bits
    // and capped on return.
    for (const RowRange& range : view()->selection().ranges())
        count += range.last - range.first + 1;
    return static_cast<int>(std::min<qint64>(count, INT_MAX));
}

QList<int> FrameListAccessible::selectedRows() const
{
    QList<int> rows;
    // Once the limit is reached the inner loop ends at once for the remaining ranges too, so the
    // result is the first rows of the selection, while selectedRowCount() still reports the full
    // number.
    for (const RowRange& range : view()->selection().ranges())
        for (int row = range.first; row <= range.last && rows.size() < MAX_LISTED_SELECTION; ++row)
            rows << row;
    return rows;
}

int FrameListAccessible::selectedCellCount() const
{
    return static_cast<int>(std::min<qint64>(static_cast<qint64>(selectedRowCount()) * columnCount(), INT_MAX));
}

QList<QAccessibleInterface*> FrameListAccessible::selectedCells() const
{
    QList<QAccessibleInterface*> cells;
    const int columns = columnCount();
    for (const int row : selectedRows()) {
        // Stops ahead of a row that would not fit whole, so no row is listed in part. With 7
        // columns that is after 14285 rows, or 99995 cells.
        if (cells.size() + columns > MAX_LISTED_SELECTION)
            break;
        for (int column = 0; column < columns; ++column)
            cells << cell(row, column);
    }
    return cells;
}

QString FrameListAccessible::columnDescription(int column) const
{
    return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString() : QString();
}

bool FrameListAccessible::isRowSelected(int row) const
{
    return view()->isRowSelected(row);
}

bool FrameListAccessible::selectRow(int row)
{
    // The range check comes first because the row number arrives from outside the program; the
    // header row -1 is refused as well.
    if (row < 0 || row >= rowCount())
        return false;
    view()->selectRows(row, row);
    return true;
}

bool FrameListAccessible::unselectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    view()->deselectRows(row, row);
    return true;
}

void FrameListAccessible::modelChange(QAccessibleTableModelChangeEvent* event)
{
    // Rows are only ever appended, so the cells already made keep their place;
    // anything else makes them stale.
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::RowsInserted)
        forgetCells();
}
