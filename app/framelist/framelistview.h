// The frame list's view. It lays out only the rows on screen over a uniform row
// height and keeps its selection as row ranges, so it holds no per-row state:
// appending to ten million rows costs what appending to ten does.
#pragma once

#include "monitor/rowselection.h"

#include <QAbstractItemModel>
#include <QAbstractScrollArea>
#include <QPointer>

class QHeaderView;
class QLabel;
class QStandardItemModel;

class FrameListView final : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit FrameListView(QWidget* parent = nullptr);

    // Any flat table model serves; its horizontal header texts name the columns.
    void setModel(QAbstractItemModel* model);
    [[nodiscard]] QAbstractItemModel* model() const { return m_model; }
    [[nodiscard]] QHeaderView* header() const { return m_header; }

    void setColumnWidth(int column, int width);
    [[nodiscard]] int columnWidth(int column) const;
    // The width a column needs to show text whole in its cells.
    [[nodiscard]] int columnWidthFor(const QString& text) const;
    [[nodiscard]] int rowHeight() const { return m_rowHeight; }
    [[nodiscard]] int firstVisibleRow() const;
    // Row under a viewport position; -1 where there is none.
    [[nodiscard]] int rowAt(int y) const;

    void scrollToRow(int row);
    void scrollToBottom();
    // Shows the newest row while the list follows new rows: it does while it is scrolled
    // to the bottom, stops when the operator scrolls up and resumes at the bottom (End).
    void scrollToNewRows();
    [[nodiscard]] bool isFollowing() const { return m_following; }
    // The hint shown while the list does not follow new rows; empty while it does.
    [[nodiscard]] QString followHint() const;

    [[nodiscard]] const RowSelection& selection() const { return m_selection; }
    [[nodiscard]] bool isRowSelected(int row) const { return m_selection.contains(row); }
    // Adds first..last to the selection.
    void selectRows(int first, int last);
    void deselectRows(int first, int last);
    void clearSelection();
    [[nodiscard]] int currentRow() const { return m_current; }

signals:
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void resetRows();
    void rowsInserted(int first);
    void loadHeaderTexts();
    void updateMetrics();
    void updateGeometries();
    void updateRowRange();
    void onScrolled(int value);
    void setFollowing(bool following);
    void placeFollowHint();
    void announceSelection();
    [[nodiscard]] int rowCount() const;
    [[nodiscard]] int fullyVisibleRows() const;
    // Moves the current row as a click or a cursor key does, with its modifiers.
    void moveCurrent(int row, Qt::KeyboardModifiers modifiers, bool toggle);

    QPointer<QAbstractItemModel> m_model;
    QStandardItemModel* m_headerModel;  // the header sees column texts only, never the rows
    QHeaderView* m_header;
    RowSelection m_selection;
    int m_rowHeight = 0;
    int m_current = -1;
    int m_anchor = -1;
    bool m_following = true;
    QLabel* m_followHint;
};
