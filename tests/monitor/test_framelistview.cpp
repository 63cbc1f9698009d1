/*
 * Drives FrameListView in a real window together with a FrameListModel, using mouse, keyboard,
 * wheel, scroll bar and the accessibility interface. A new window is set up for each test, and
 * rows are appended to the model while the view has to keep its scroll position, selection and
 * current row right. Expected positions are worked out from rowHeight() and firstVisibleRow(), so
 * they hold for any font. The tests also cover following new rows at the bottom and clearing the
 * model while the view is scrolled down.
 */
#include "app/framelist/framelistview.h"
#include "monitor/framelistmodel.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <vector>

namespace {

// Ids go on from the model's frame count, so the id equals the row number, also after earlier
// batches and after clear(). The accessibility test relies on this when it reads an id from a
// cell.
void appendRows(FrameListModel& model, size_t count)
{
    std::vector<FrameRow> rows;
    for (size_t i = 0; i < count; ++i) {
        CanFrame frame;
        frame.id = static_cast<uint32_t>(model.frameCount() + i);
        rows.push_back(makeFrameRow(frame, Direction::Incoming, false, false, 0));
    }
    model.appendRows(rows.data(), rows.size());
}

} // namespace

class TestFrameListView final : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after each test function, so no scroll position or
    // selection carries over.
    void init();
    void cleanup();
    void headerAndColumns();
    void scrollToBottomShowsLastRow();
    void clickSelection();
    void selectionSurvivesFocusLoss();
    void keyboard();
    void clearWhileScrolled();
    void toolTipShowsHostTime();
    void followsNewRowsOnlyAtTheBottom();
    void accessibleTable();

private:
    // The window owns the model, the view and the line edit through Qt's parent relation; deleting
    // it in cleanup() deletes them all.
    QWidget* m_window = nullptr;
    FrameListModel* m_model = nullptr;
    FrameListView* m_view = nullptr;
    QLineEdit* m_other = nullptr;
};

void TestFrameListView::init()
{
    m_window = new QWidget;
    m_model = new FrameListModel(m_window);
    m_view = new FrameListView(m_window);
    m_view->setObjectName("frameList");
    // The model comes before the widths, since the header has no columns to size until it is set.
    m_view->setModel(m_model);
    const int widths[] = {30, 40, 80, 30, 140, 70};
    for (int column = 0; column < 6; ++column)
        m_view->setColumnWidth(column, widths[column]);
    // A second widget that can take the focus away from the list.
    m_other = new QLineEdit(m_window);
    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(m_view);
    layout->addWidget(m_other);
    m_window->resize(450, 300);
    m_window->show();
    // Sizes and visible rows mean something only once the window is shown and laid out, so the
    // tests wait for that.
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void TestFrameListView::cleanup()
{
    delete m_window;
}

void TestFrameListView::headerAndColumns()
{
    QHeaderView* header = m_view->header();
    QCOMPARE(header->count(), 6);
    QCOMPARE(m_view->columnWidth(4), 140);
    // The sum of the widths set in init(): 30 + 40 + 80 + 30 + 140 + 70.
    QCOMPARE(header->length(), 390);
    QVERIFY(header->isVisible());
    QCOMPARE(header->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

void TestFrameListView::scrollToBottomShowsLastRow()
{
    appendRows(*m_model, 1000);
    QCOMPARE(m_view->firstVisibleRow(), 0);
    m_view->scrollToBottom();
    // The top edge of the last row in viewport coordinates: rows below the first visible one,
    // times the row height.
    const int lastRowY = (999 - m_view->firstVisibleRow()) * m_view->rowHeight();
    QCOMPARE(m_view->rowAt(lastRowY), 999);
    // The last row has to fit completely, not just show its upper part.
    QVERIFY(lastRowY + m_view->rowHeight() <= m_view->viewport()->height());

    // A batch appended while at the bottom, then one scroll.
    appendRows(*m_model, 2130);
    m_view->scrollToBottom();
    // 1000 + 2130 rows, so the last one is 3129.
    QCOMPARE(m_view->rowAt((3129 - m_view->firstVisibleRow()) * m_view->rowHeight()), 3129);
    // Lets pending events run, so deferred work such as painting happens before the window goes.
    QTest::qWait(0);
}

void TestFrameListView::clickSelection()
{
    appendRows(*m_model, 20);
    const int h = m_view->rowHeight();
    auto click = [this, h](int row, Qt::KeyboardModifiers modifiers) {
        // Aims at the middle of a row. This works without a scroll offset only because the list
        // stays at the top.
        QTest::mouseClick(m_view->viewport(), Qt::LeftButton, modifiers, QPoint(50, row * h + h / 2));
    };
    click(2, Qt::NoModifier);
    QCOMPARE(m_view->selection().ranges(), (std::vector<RowRange>{{2, 2}}));
    // Shift extends from row 2, the last plain click.
    click(5, Qt::ShiftModifier);
    QCOMPARE(m_view->selection().ranges(), (std::vector<RowRange>{{2, 5}}));
    // Control toggles a single row: taking 3 out of 2 to 5 splits the range into 2 and 4 to 5, and
    // the next click adds 8 as a range of its own.
    click(3, Qt::ControlModifier);
    QCOMPARE(m_view->selection().ranges(), (std::vector<RowRange>{{2, 2}, {4, 5}}));
    click(8, Qt::ControlModifier);
    QCOMPARE(m_view->selection().ranges(), (std::vector<RowRange>{{2, 2}, {4, 5}, {8, 8}}));
    click(7, Qt::NoModifier);
    QCOMPARE(m_view->selection().ranges(), (std::vector<RowRange>{{7, 7}}));
    QCOMPARE(m_view->currentRow(), 7);
}

void TestFrameListView::selectionSurvivesFocusLoss()
{
    appendRows(*m_model, 10);
    m_view->setFocus();
    m_view->selectRows(3, 4);
    m_other->setFocus();
    // Focus may change only after events are handled, so this polls instead of checking once.
    QTRY_VERIFY(m_other->hasFocus());
    QVERIFY(m_view->isRowSelected(3));
    QVERIFY(m_view->isRowSelected(4));
    // Appending rows keeps the selection too.
    appendRows(*m_model, 5);
    QVERIFY(m_view->isRowSelected(4));
    // Row 5 lies right after the selected range and must not be drawn into it by the append.
    QVERIFY(!m_view->isRowSelected(5));
}

void TestFrameListView::keyboard()
{
    appendRows(*m_model, 500);
    m_view->setFocus();
    // With no current row yet, the first Down goes to row 0 instead of skipping it.
    QTest::keyClick(m_view, Qt::Key_Down);
    QCOMPARE(m_view->currentRow(), 0);
    QTest::keyClick(m_view, Qt::Key_Down);
    QTest::keyClick(m_view, Qt::Key_Down, Qt::ShiftModifier);
    // The plain Down moved to row 1 and set the start of the range; Shift then extended it to row
    // 2.
    QCOMPARE(m_view->selection().ranges(), (std::vector<RowRange>{{1, 2}}));
    QTest::keyClick(m_view, Qt::Key_End);
    QCOMPARE(m_view->currentRow(), 499);
    QCOMPARE(m_view->selection().ranges(), (std::vector<RowRange>{{499, 499}}));
    QCOMPARE(m_view->verticalScrollBar()->value(), m_view->verticalScrollBar()->maximum());
    QTest::keyClick(m_view, Qt::Key_PageUp);
    // The scroll bar counts in rows, so its page step can be taken straight from the row number.
    const int paged = 499 - m_view->verticalScrollBar()->pageStep();
    QCOMPARE(m_view->currentRow(), paged);
    // Shift extends from the row last chosen without it.
    QTest::keyClick(m_view, Qt::Key_Home, Qt::ShiftModifier);
    QCOMPARE(m_view->selection().ranges(), (std::vector<RowRange>{{0, paged}}));
    QCOMPARE(m_view->firstVisibleRow(), 0);
}

void TestFrameListView::clearWhileScrolled()
{
    appendRows(*m_model, 5000);
    m_view->scrollToBottom();
    m_view->selectRows(4990, 4999);
    // Lets the view handle the scroll and selection before the rows disappear.
    QTest::qWait(0);
    m_model->clear();
    // Selection and scroll position both pointed at rows near 5000, so clear() has to reset them
    // along with the rows. rowAt() answers -1 where there is no row.
    QVERIFY(m_view->selection().isEmpty());
    QCOMPARE(m_view->firstVisibleRow(), 0);
    QCOMPARE(m_view->rowAt(0), -1);
    // repaint() paints at once, so a row number kept from before the clear would be used here and
    // not after the test.
    m_view->viewport()->repaint();
    appendRows(*m_model, 3);
    m_view->scrollToBottom();
    // Three rows fit into the view, so scrolling to the bottom leaves row 0 at the top and row 2
    // two row heights down.
    QCOMPARE(m_view->rowAt(2 * m_view->rowHeight()), 2);
    m_view->viewport()->repaint();
}

void TestFrameListView::toolTipShowsHostTime()
{
    const QDateTime received(QDate(2026, 12, 16), QTime(14, 3, 7, 123));
    const auto micros = static_cast<uint64_t>(received.toMSecsSinceEpoch()) * 1000 + 456;
    const FrameRow row = makeFrameRow(CanFrame{}, Direction::Incoming, false, false, micros);
    m_model->appendRows(&row, 1);
    // With the widths from init(), x = 100 falls into the ID column, which covers 70 to 149.
    const QPoint inRow(100, m_view->rowHeight() / 2);
    QHelpEvent event(QEvent::ToolTip, inRow, m_view->viewport()->mapToGlobal(inRow));
    // The event is sent directly, so the test needs neither a real pointer nor the usual hover
    // delay.
    QApplication::sendEvent(m_view->viewport(), &event);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("2026-12-16 14:03:07.123456"));
}

// Scrolling up to read stops the list from following new rows, with a visible hint;
// End or scrolling back to the bottom resumes.
void TestFrameListView::followsNewRowsOnlyAtTheBottom()
{
    QScrollBar* bar = m_view->verticalScrollBar();
    auto* hint = m_view->findChild<QLabel*>("followHint");
    QVERIFY(hint);
    appendRows(*m_model, 1000);
    // Unlike scrollToBottom(), this moves the list only while it is following.
    m_view->scrollToNewRows();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(m_view->isFollowing());
    QVERIFY(!hint->isVisible());

    const QPoint inside(50, 50);
    // An angle of 120 is one notch of a common wheel, and a positive value scrolls up.
    QWheelEvent up(inside, m_view->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view->viewport(), &up);
    // The row the reader stopped at; the next batch must not move it.
    const int reading = m_view->firstVisibleRow();
    QVERIFY(reading < bar->maximum());
    QVERIFY(!m_view->isFollowing());
    QVERIFY(hint->isVisible());
    QVERIFY(m_view->viewport()->geometry().contains(hint->geometry()));
    QCOMPARE(m_view->followHint(), hint->text());
    appendRows(*m_model, 2130);
    m_view->scrollToNewRows();
    QCOMPARE(m_view->firstVisibleRow(), reading);

    m_view->setFocus();
    QTest::keyClick(m_view, Qt::Key_End);
    QVERIFY(m_view->isFollowing());
    QVERIFY(!hint->isVisible());
    appendRows(*m_model, 10);
    m_view->scrollToNewRows();
    QCOMPARE(bar->value(), bar->maximum());

    // Scroll bar actions have to switch following off and on just as the wheel and the End key do.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QVERIFY(!m_view->isFollowing());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QVERIFY(m_view->isFollowing());

    // A cleared list follows again.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    m_model->clear();
    QVERIFY(m_view->isFollowing());
    QVERIFY(!hint->isVisible());
}

// Assistive technology reads the view as a table: headers, cells, selection, current row.
void TestFrameListView::accessibleTable()
{
    appendRows(*m_model, 40);
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(m_view);
    QVERIFY(view);
    QCOMPARE(view->role(), QAccessible::Table);
    QAccessibleTableInterface* table = view->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 40);
    QCOMPARE(table->columnCount(), 6);
    // One header row and 40 data rows, each with six cells.
    QCOMPARE(view->childCount(), 41 * 6);

    QStringList headers;
    for (int column = 0; column < 6; ++column) {
        QAccessibleInterface* header = view->child(column);
        QCOMPARE(header->role(), QAccessible::ColumnHeader);
        headers << header->text(QAccessible::Name);
    }
    QCOMPARE(headers, QStringList({"I/O", "Flags", "ID", "Len", "Data", "Time Stamp"}));

    QAccessibleInterface* cell = table->cellAt(2, 2);
    QVERIFY(cell);
    QCOMPARE(cell->role(), QAccessible::Cell);
    QCOMPARE(cell->text(QAccessible::Name), QString("00000002"));
    QCOMPARE(cell->parent(), view);
    // Children are numbered row by row with the headers first, so a cell's index is (row + 1) * 6
    // + column; for row 2, column 2 that is 20.
    QCOMPARE(view->indexOfChild(cell), 3 * 6 + 2);
    QCOMPARE(view->child(3 * 6 + 2), cell);
    QCOMPARE(table->cellAt(2, 2), cell);  // the same cell every time it is asked for
    QAccessibleTableCellInterface* place = cell->tableCellInterface();
    QVERIFY(place);
    QCOMPARE(place->rowIndex(), 2);
    QCOMPARE(place->columnIndex(), 2);
    QCOMPARE(place->columnHeaderCells().value(0)->text(QAccessible::Name), QString("ID"));
    // rect() and childAt() both use screen coordinates, so the centre of a cell must lead back to
    // that cell.
    QCOMPARE(view->childAt(cell->rect().center().x(), cell->rect().center().y()), cell);
    QVERIFY(!table->cellAt(40, 0));
    // A row outside the viewport still has a cell, marked as offscreen; a row past the end, such
    // as 40, has none.
    QVERIFY(table->cellAt(39, 5)->state().offscreen);

    m_view->selectRows(5, 7);
    QCOMPARE(table->selectedRowCount(), 3);
    QCOMPARE(table->selectedRows(), QList<int>({5, 6, 7}));
    QVERIFY(table->cellAt(6, 4)->state().selected);
    // Changes made through the accessibility interface must reach the view's own selection. Row 6
    // is taken out of the middle of the range, and row 20 is added apart from it.
    QVERIFY(table->unselectRow(6));
    QVERIFY(!m_view->isRowSelected(6));
    QVERIFY(table->selectRow(20));
    QVERIFY(m_view->isRowSelected(20));

    m_view->setFocus();
    QTRY_VERIFY(m_view->hasFocus());
    QTest::keyClick(m_view, Qt::Key_Down);
    // Down lands on row 0 as it does with no current row, so the selection calls above must not
    // have set one. Focus is reported on the first cell of the current row.
    QCOMPARE(view->focusChild(), table->cellAt(0, 0));
    QVERIFY(table->cellAt(0, 0)->state().focused);

    appendRows(*m_model, 5);
    QCOMPARE(table->rowCount(), 45);
    m_model->clear();
    // The interface obtained at the start stays in use and has to report the model's present size
    // after the append and after the clear.
    QCOMPARE(table->rowCount(), 0);
    QVERIFY(!table->cellAt(0, 0));
}

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestFrameListView)
#include "test_framelistview.moc"
