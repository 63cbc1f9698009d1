/*
 * Searches the frame list for a pattern without blocking the event loop. start() compiles the
 * fields into a pattern and picks the first row; step() scans one slice and queues itself again
 * through a zero timer until a row matches or the whole list has been looked at; finish() shows
 * the outcome and emits finished(). The cursor and the count of rows left carry the search from
 * slice to slice. A serial number, raised by each start and finish, makes steps queued earlier do
 * nothing.
 */
#include "app/framelist/findwindow.h"

#include "app/framelist/framelistview.h"
#include "app/tools/valuelabel.h"
#include "monitor/framelistmodel.h"
#include "settings/analysissettings.h"
#include "settings/settingsstore.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

FindWindow::FindWindow(FrameListModel& model, FrameListView& view, QWidget* parent)
    : ToolWindow("Find", parent, AnalysisKeys::FIND_WINDOW_GEOMETRY)
    , m_model(model)
    , m_view(view)
    , m_id(new QLineEdit(this))
    , m_data(new QLineEdit(this))
    , m_direction(new QComboBox(this))
    , m_next(new QPushButton("Find &Next", this))
    , m_previous(new QPushButton("Find &Previous", this))
    , m_status(new ValueLabel("Search result", this))
{
    setObjectName("findWindow");
    setWindowTitle("Find Frames - Zentaro");
    setAccessibleName("Find frames");

    m_id->setObjectName("findIdentifier");
    m_id->setAccessibleName("Identifier, hex");
    m_id->setPlaceholderText("any, e.g. 18DAF110");
    m_data->setObjectName("findData");
    m_data->setAccessibleName("Data pattern, hex bytes with ?? for any");
    m_data->setPlaceholderText("any, e.g. 02 ?? 0C");
    m_direction->setObjectName("findDirection");
    m_direction->setAccessibleName("Direction");
    m_direction->addItems({"In and Out", "In", "Out"});
    m_next->setObjectName("findNext");
    m_next->setAccessibleName("Find next");
    m_next->setShortcut(QKeySequence(Qt::Key_F3));
    m_next->setToolTip("Find the next matching row (F3)");
    m_next->setDefault(true);
    m_previous->setObjectName("findPrevious");
    m_previous->setAccessibleName("Find previous");
    m_previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    m_previous->setToolTip("Find the previous matching row (Shift+F3)");
    m_status->setObjectName("findStatus");

    auto* form = new QFormLayout;
    form->addRow("&Identifier:", m_id);
    form->addRow("&Data:", m_data);
    form->addRow("Di&rection:", m_direction);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    connect(m_next, &QPushButton::clicked, this, &FindWindow::findNext);
    connect(m_previous, &QPushButton::clicked, this, &FindWindow::findPrevious);
    connect(m_id, &QLineEdit::returnPressed, this, &FindWindow::findNext);
    connect(m_data, &QLineEdit::returnPressed, this, &FindWindow::findNext);
    // After a reset the old row numbers mean nothing, so a running search ends without a match and
    // the last found row is forgotten.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_searching)
            finish(NO_ROW);
        m_found = NO_ROW;
    });
    restorePlacement();
}

void FindWindow::present()
{
    ToolWindow::present();
    m_id->setFocus();
    m_id->selectAll();
}

QString FindWindow::statusText() const
{
    return m_status->text();
}

void FindWindow::start(bool forward)
{
    // The index is cast directly, so the order of the items added in the constructor must match
    // the values of DirectionFilter.
    const auto direction = static_cast<DirectionFilter>(m_direction->currentIndex());
    const PatternResult compiled = compileFramePattern(m_id->text().toStdString(), m_data->text().toStdString(),
                                                       direction);
    if (!compiled.pattern) {
        m_status->setText(QString::fromStdString(compiled.error));
        return;
    }
    const size_t rows = m_model.store().size();
    if (rows == 0) {
        m_status->setText("The frame list is empty.");
        return;
    }
    m_pattern = *compiled.pattern;
    m_forward = forward;
    // From the row after (before) the one found last or the current row.
    size_t origin = m_found;
    // The last match counts as the origin only while it is still selected. Once the user has
    // selected another row instead, the search goes on from the current row.
    if (origin == NO_ROW || !m_view.isRowSelected(static_cast<int>(origin)))
        origin = m_view.currentRow() >= 0 ? size_t(m_view.currentRow()) : NO_ROW;
    if (origin == NO_ROW || origin >= rows)
        m_cursor = forward ? 0 : rows - 1;
    else
        m_cursor = forward ? (origin + 1) % rows : (origin + rows - 1) % rows;
    // A full lap, so the origin itself is looked at last and a sole match is found again.
    m_left = rows;
    m_searching = true;
    // Starting again during a search outdates the step already queued; otherwise both would
    // advance the same cursor.
    const uint64_t serial = ++m_serial;
    m_status->setText("Searching...");
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_serial)
            step();
    });
}

void FindWindow::step()
{
    if (!m_searching)
        return;
    const FrameStore& store = m_model.store();
    const size_t rows = store.size();
    // The list may have shrunk between slices. This also catches an empty list before the modulo
    // below could divide by zero.
    if (m_cursor >= rows) {
        finish(NO_ROW);
        return;
    }
    // Up to the end (start) of the list in this slice; then wrap.
    const size_t span = m_forward ? rows - m_cursor : m_cursor + 1;
    // The slice ends at the list's edge, at the end of the lap or at the slice limit, whichever
    // comes first, so it is one unbroken run of rows.
    const size_t count = std::min({span, m_left, SLICE_ROWS});
    const size_t row = findFrame(store, m_pattern, m_cursor, count, m_forward);
    if (row != NO_ROW) {
        finish(row);
        return;
    }
    m_left -= count;
    if (m_left == 0) {
        finish(NO_ROW);
        return;
    }
    // Backward, a cursor at 5 after 4 rows moves to 1; after 6 rows it has passed row 0 and wraps
    // to the last row.
    m_cursor = m_forward ? (m_cursor + count) % rows : (m_cursor >= count ? m_cursor - count : rows - 1);
    const uint64_t serial = m_serial;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_serial)
            step();
    });
}

void FindWindow::finish(size_t row)
{
    m_searching = false;
    // Outdates any step still queued, so it cannot touch a search that has ended.
    ++m_serial;
    m_found = row;
    if (row == NO_ROW) {
        m_status->setText("No matching row.");
    } else {
        m_view.clearSelection();
        m_view.selectRows(static_cast<int>(row), static_cast<int>(row));
        m_view.scrollToRow(static_cast<int>(row));
        // Rows count from 0 inside and from 1 for the user, so row 0 reads "Row 1".
        m_status->setText(QString("Row %1 of %2").arg(row + 1).arg(m_model.store().size()));
    }
    emit finished();
}
