/*
 * Paints a model's rows straight onto a scroll area's viewport, under a header that has a small
 * model of its own for the column titles. The vertical scroll bar counts rows, not pixels, so its
 * value is the first visible row, and painting, hit testing and tooltips all start from it. Model
 * signals lead to rowsInserted, resetRows or loadHeaderTexts, which bring ranges and header up to
 * date and tell the accessible table. The view follows new rows while the bar stands at its end;
 * scrolling away stops that and shows a hint.
 */
#include "app/framelist/framelistview.h"

#include "app/framelist/framelistaccessible.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionFocusRect>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int ROW_PADDING = 2;   // above and below the text
constexpr int CELL_MARGIN = 4;   // left and right of the text
constexpr int HORIZONTAL_STEP = 20;
constexpr int TEXT_FLAGS = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
constexpr int HINT_MARGIN = 4;    // between the hint and the list's edges

// Cells hold hex digits and plain text, which need no shaping: skipping it saves
// about a third of every repaint at full bus load.
QFont cellFont(const QWidget* view)
{
    QFont font = view->font();
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

} // namespace

FrameListView::FrameListView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_headerModel(new QStandardItemModel(this))
    , m_header(new QHeaderView(Qt::Horizontal, this))
    , m_followHint(new QLabel(tr("following stopped \u2014 End to resume"), this))
{
    FrameListAccessible::installFactory();
    // The header sees the titles alone, so rows arriving in the list's model cause no work in it.
    m_header->setModel(m_headerModel);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setSectionsClickable(false);
    m_header->setHighlightSections(false);
    m_header->setStretchLastSection(false);
    // A new column width changes the horizontal range as well as the cells, so both are brought up
    // to date.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        updateGeometries();
        viewport()->update();
    });
    setFocusPolicy(Qt::StrongFocus);
    horizontalScrollBar()->setSingleStep(HORIZONTAL_STEP);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &FrameListView::onScrolled);
    m_followHint->setObjectName("followHint");
    m_followHint->setAutoFillBackground(true);
    m_followHint->setBackgroundRole(QPalette::ToolTipBase);
    m_followHint->setForegroundRole(QPalette::ToolTipText);
    m_followHint->setMargin(2);
    m_followHint->hide();
    // Comes last because it uses the header and the hint, and sets the row height that the
    // geometry code divides by.
    updateMetrics();
}

void FrameListView::setModel(QAbstractItemModel* model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (model) {
        connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first) {
            // Rows below a parent item are ignored; the list shows top-level rows only.
            if (!parent.isValid())
                rowsInserted(first);
        });
        // Lists that shrink or reorder are rare here: start afresh.
        connect(model, &QAbstractItemModel::modelReset, this, &FrameListView::resetRows);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &FrameListView::resetRows);
        connect(model, &QAbstractItemModel::layoutChanged, this, &FrameListView::resetRows);
        connect(model, &QAbstractItemModel::dataChanged, viewport(), qOverload<>(&QWidget::update));
        connect(model, &QAbstractItemModel::headerDataChanged, this, &FrameListView::loadHeaderTexts);
        connect(model, &QAbstractItemModel::columnsInserted, this, &FrameListView::loadHeaderTexts);
        connect(model, &QAbstractItemModel::columnsRemoved, this, &FrameListView::loadHeaderTexts);
    }
    // Both calls also serve a null model: columns and rows then count as 0 and the list shows
    // empty.
    loadHeaderTexts();
    resetRows();
}

void FrameListView::setColumnWidth(int column, int width)
{
    m_header->resizeSection(column, width);
}

int FrameListView::columnWidth(int column) const
{
    return m_header->sectionSize(column);
}

int FrameListView::columnWidthFor(const QString& text) const
{
    // Uses the font and margins paintEvent draws with, so a column of this width shows the text
    // uncut: a text 50 pixels wide needs 58.
    return QFontMetrics(cellFont(this)).horizontalAdvance(text) + 2 * CELL_MARGIN;
}

int FrameListView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

int FrameListView::rowAt(int y) const
{
    // Division rounds towards zero, so without this test a y just above the viewport would name
    // the first visible row.
    if (y < 0)
        return -1;
    // With first row 100 and a row height of 20, y = 45 gives 100 + 2 = 102.
    const int row = firstVisibleRow() + y / m_rowHeight;
    return row < rowCount() ? row : -1;
}

void FrameListView::scrollToRow(int row)
{
    // Moves no further than needed. If rows 100 to 129 are in view, asking for 135 sets the bar to
    // 135 - 30 + 1 = 106, which puts 135 last; a row already in full view moves nothing.
    const int first = firstVisibleRow();
    const int visible = fullyVisibleRows();
    if (row < first)
        verticalScrollBar()->setValue(row);
    else if (row >= first + visible)
        verticalScrollBar()->setValue(row - visible + 1);
}

void FrameListView::scrollToBottom()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void FrameListView::scrollToNewRows()
{
    // Meant to run after rows were added: the larger range leaves the bar's value alone, so
    // m_following still tells whether the view stood at the end before.
    if (m_following)
        scrollToBottom();
}

QString FrameListView::followHint() const
{
    return m_following ? QString() : m_followHint->text();
}

void FrameListView::paintEvent(QPaintEvent* event)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    QPainter painter(viewport());
    const QFont font = cellFont(this);
    painter.setFont(font);
    const QRect area = event->rect();
    const QFontMetrics metrics(font);
    const QPalette& colors = palette();
    // Active colours even without focus: the selection stays visible.
    const QColor highlight = colors.color(QPalette::Active, QPalette::Highlight);
    const QColor highlightedText = colors.color(QPalette::Active, QPalette::HighlightedText);
    const QColor text = colors.color(QPalette::Text);
    // At least as wide as the viewport, so the selection colour also fills the space right of the
    // last column; the negative offset shifts it with horizontal scrolling.
    const QRect rowSpan(-m_header->offset(), 0, std::max(m_header->length(), viewport()->width()), m_rowHeight);

    const int first = firstVisibleRow();
    // Starts at the first row touching the area to repaint: a top of 45 with rows of 20 skips two
    // rows. The loop ends below that area, so the cost depends on what is shown, not on the list's
    // length.
    for (int row = first + std::max(0, area.top()) / m_rowHeight; row < rows; ++row) {
        const QRect rowRect = rowSpan.translated(0, (row - first) * m_rowHeight);
        if (rowRect.top() > area.bottom())
            break;
        const bool selected = m_selection.contains(row);
        if (selected)
            painter.fillRect(rowRect, highlight);
        painter.setPen(selected ? highlightedText : text);
        for (int column = 0; column < m_header->count(); ++column) {
            const int x = m_header->sectionViewportPosition(column);
            const int width = m_header->sectionSize(column);
            // Columns outside the repainted area are skipped before the model is asked for their
            // text.
            if (m_header->isSectionHidden(column) || x + width < area.left() || x > area.right())
                continue;
            const QRect cell(x + CELL_MARGIN, rowRect.top(), width - 2 * CELL_MARGIN, m_rowHeight);
            const QString value = m_model->data(m_model->index(row, column)).toString();
            painter.drawText(cell, TEXT_FLAGS, metrics.elidedText(value, Qt::ElideRight, cell.width()));
        }
        // Drawn after the cells so that the frame lies on top of the row's fill and text.
        if (row == m_current && hasFocus()) {
            QStyleOptionFocusRect option;
            option.initFrom(this);
            option.rect = rowRect;
            option.backgroundColor = selected ? highlight : colors.color(QPalette::Base);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
        }
    }
}

void FrameListView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateGeometries();
    // A lower window shows fewer rows and so raises the bar's maximum; a following view has to be
    // moved there to keep the newest row in sight.
    if (m_following)
        scrollToBottom();
}

void FrameListView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateMetrics();
}

void FrameListView::scrollContentsBy(int, int)
{
    // The header is not part of the viewport, so it has to be shifted by hand to stay above its
    // columns.
    m_header->setOffset(horizontalScrollBar()->value());
    viewport()->update();
}

bool FrameListView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !m_model)
        return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const int row = rowAt(help->pos().y());
    const int column = m_header->logicalIndexAt(help->pos().x());
    const QString tip =
        row >= 0 && column >= 0 ? m_model->data(m_model->index(row, column), Qt::ToolTipRole).toString() : QString();
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // Qt hides the tip once the pointer leaves this rectangle, here the full width of the row.
        const QRect rowRect(0, (row - firstVisibleRow()) * m_rowHeight, viewport()->width(), m_rowHeight);
        QToolTip::showText(help->globalPos(), tip, viewport(), rowRect);
    }
    return true;
}

void FrameListView::resetRows()
{
    // Read before the selection is cleared, so that listeners hear of a change only if something
    // was selected.
    const bool hadSelection = !m_selection.isEmpty();
    m_selection.clear();
    m_current = -1;
    m_anchor = -1;
    updateRowRange();
    // A fresh list follows new rows again, wherever the bar stood before.
    setFollowing(true);
    viewport()->update();
    FrameListAccessible::rowsReset(this);
    if (hadSelection)
        announceSelection();
}

void FrameListView::rowsInserted(int first)
{
    // Extends the range without moving the view. The repaint test below includes the row after the
    // fully visible ones, which may show in part: with 30 rows from 100 on, an insert at 130
    // repaints and one at 131 does not.
    updateRowRange();
    FrameListAccessible::rowsAppended(this, first, rowCount() - 1);
    // New rows below the window are drawn when the list is scrolled to them.
    if (first <= firstVisibleRow() + fullyVisibleRows())
        viewport()->update();
}

void FrameListView::loadHeaderTexts()
{
    const int columns = m_model ? m_model->columnCount() : 0;
    QStringList texts;
    for (int column = 0; column < columns; ++column)
        texts << m_model->headerData(column, Qt::Horizontal).toString();
    // Needed for a shrinking model: setting the labels adds columns where necessary but does not
    // remove any.
    m_headerModel->setColumnCount(columns);
    m_headerModel->setHorizontalHeaderLabels(texts);
    updateMetrics();
    // Child indexes depend on the column count, so cells made for the old columns must be dropped.
    FrameListAccessible::rowsReset(this);
}

void FrameListView::updateMetrics()
{
    // Has to precede updateGeometries(), which works out the visible rows from it. A font height
    // of 16 gives rows of 20.
    m_rowHeight = fontMetrics().height() + 2 * ROW_PADDING;
    setViewportMargins(0, m_header->sizeHint().height(), 0, 0);
    updateGeometries();
}

void FrameListView::updateGeometries()
{
    const QRect area = viewport()->geometry();
    const int headerHeight = m_header->sizeHint().height();
    // Places the header in the top margin that updateMetrics() reserved, directly above the
    // viewport.
    m_header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    // Counted in pixels, unlike the vertical bar: columns of 900 in a viewport of 600 leave 300 to
    // scroll.
    horizontalScrollBar()->setRange(0, std::max(0, m_header->length() - area.width()));
    horizontalScrollBar()->setPageStep(area.width());
    m_header->setOffset(horizontalScrollBar()->value());
    updateRowRange();
    placeFollowHint();
}

void FrameListView::updateRowRange()
{
    const int visible = fullyVisibleRows();
    verticalScrollBar()->setPageStep(visible);
    // With 1000 rows and 30 fitting, the last position is 970, where the final row is at the
    // bottom. If the range shrinks below the current value, the bar moves to the new end and
    // onScrolled() turns following on.
    verticalScrollBar()->setRange(0, std::max(0, rowCount() - visible));
}

// Only a move of the view changes whether it follows: rows appended below it
// leave it where it is.
void FrameListView::onScrolled(int value)
{
    setFollowing(value >= verticalScrollBar()->maximum());
}

void FrameListView::setFollowing(bool following)
{
    // Scrolling calls this for each step; leaving early keeps assistive tools from being told of a
    // description that has not changed.
    if (following == m_following)
        return;
    m_following = following;
    m_followHint->setVisible(!following);
    placeFollowHint();
    FrameListAccessible::descriptionChanged(this);
}

void FrameListView::placeFollowHint()
{
    // isHidden() rather than a visibility test: the hint is also placed when it is due to show but
    // the window is not on screen yet.
    if (m_followHint->isHidden())
        return;
    m_followHint->adjustSize();
    // The hint is a child of the view, not of the viewport, so its position is taken from the
    // viewport's geometry within the view.
    const QRect area = viewport()->geometry();
    m_followHint->move(area.right() - m_followHint->width() - HINT_MARGIN,
                       area.bottom() - m_followHint->height() - HINT_MARGIN);
    m_followHint->raise();
}

int FrameListView::rowCount() const
{
    return m_model ? m_model->rowCount() : 0;
}

int FrameListView::fullyVisibleRows() const
{
    // Never less than 1, even in a viewport lower than one row: with 0, scrollToRow() would move
    // to the row after the one asked for.
    return std::max(1, viewport()->height() / m_rowHeight);
}

// Compiled here rather than in the target's moc collection, which a target that takes
// this library's objects from a parent folder would not see.
#include "moc_framelistview.cpp"
