// The frame list as assistive technology sees it: a table with column headers,
// rows of cells, a current row and a selection, read as a QTableView is read.
// Cells are made when asked for and kept until the rows they name go away.
#pragma once

#include <QAccessibleWidget>
#include <QHash>

class FrameListView;

class FrameListAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit FrameListAccessible(FrameListView* view);
    ~FrameListAccessible() override;

    // Makes every FrameListView answer with this interface; called by the view.
    static void installFactory();

    // What the view tells assistive technology; each costs nothing while none listens.
    static void rowsAppended(FrameListView* view, int first, int last);
    static void rowsReset(FrameListView* view);
    static void selectionChanged(FrameListView* view);
    static void currentRowChanged(FrameListView* view);
    static void descriptionChanged(FrameListView* view);

    // QAccessibleInterface
    [[nodiscard]] QAccessible::Role role() const override { return QAccessible::Table; }
    [[nodiscard]] QString text(QAccessible::Text t) const override;
    [[nodiscard]] int childCount() const override;
    [[nodiscard]] QAccessibleInterface* child(int index) const override;
    [[nodiscard]] int indexOfChild(const QAccessibleInterface* child) const override;
    [[nodiscard]] QAccessibleInterface* childAt(int x, int y) const override;
    [[nodiscard]] QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface
    [[nodiscard]] QAccessibleInterface* caption() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* summary() const override { return nullptr; }
    [[nodiscard]] QAccessibleInterface* cellAt(int row, int column) const override;
    [[nodiscard]] int selectedCellCount() const override;
    [[nodiscard]] QList<QAccessibleInterface*> selectedCells() const override;
    [[nodiscard]] QString columnDescription(int column) const override;
    [[nodiscard]] QString rowDescription(int) const override { return {}; }
    [[nodiscard]] int selectedColumnCount() const override { return 0; }
    [[nodiscard]] int selectedRowCount() const override;
    [[nodiscard]] int columnCount() const override;
    [[nodiscard]] int rowCount() const override;
    [[nodiscard]] QList<int> selectedColumns() const override { return {}; }
    [[nodiscard]] QList<int> selectedRows() const override;
    [[nodiscard]] bool isColumnSelected(int) const override { return false; }
    [[nodiscard]] bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The column's header cell.
    [[nodiscard]] QAccessibleInterface* headerCell(int column) const;
    // The cell's index among the table's children: the header row comes first; -1 beyond int.
    [[nodiscard]] int childIndex(int row, int column) const;

private:
    [[nodiscard]] FrameListView* view() const;
    // row -1 is the header row.
    [[nodiscard]] QAccessibleInterface* cell(int row, int column) const;
    void forgetCells();

    mutable QHash<qint64, QAccessible::Id> m_cells;
};
