/*
 * Sizes the frame list's columns to the widest text each can show and remembers the widths a user
 * has changed. The constructor measures and applies the fitted widths, which then serve as the
 * baseline: restore() falls back to them and save() stores only what differs from them.
 */
#include "app/framelist/framecolumns.h"

#include "app/framelist/framelistview.h"
#include "monitor/rowtext.h"
#include "settings/framelistsettings.h"

#include <QHeaderView>

#include <algorithm>
#include <numeric>

namespace {

// The widest texts a column shows, for the view's font: hex digits differ in width in
// most proportional fonts, so each is tried.
QStringList widestTexts(int column, const FrameListView& view)
{
    QStringList texts;
    switch (column) {
    case COL_IO: return {"In", "Out"};
    case COL_FLAGS: return {"S ", "SR", "E ", "ER"};
    case COL_LEN:
        for (char digit = '0'; digit <= '8'; ++digit)
            texts << QString(QLatin1Char(digit));
        return texts;
    case COL_DATA: {
        // The ASCII form shows up to eight bytes as characters.
        QChar widest(' ');
        for (int byte = 0x21; byte <= 0xFF; ++byte)
            if (view.columnWidthFor(QChar(byte)) > view.columnWidthFor(widest))
                widest = QChar(byte);
        texts << QString(8, widest);
        break;
    }
    default: break;
    }
    // Each digit fills the column's full length: for F, eight digits as an identifier, "FF " eight
    // times as data, four digits as a stamp. The constructor keeps the widest.
    for (const char digit : QByteArrayLiteral("0123456789ABCDEF")) {
        const QString d = QString(QLatin1Char(digit));
        if (column == COL_ID)
            texts << d.repeated(8);
        else if (column == COL_DATA)
            texts << (d + d + QLatin1Char(' ')).repeated(8);
        else if (column == COL_STAMP)
            texts << d.repeated(4);
    }
    return texts;
}

}  // namespace

FrameColumns::FrameColumns(FrameListView* view)
    : m_view(view)
{
    const int columns = view->header()->count();
    for (int column = 0; column < columns; ++column) {
        // The header's own hint is the lower limit, so a title wider than its contents still fits.
        int width = view->header()->sectionSizeHint(column);
        for (const QString& text : widestTexts(column, *view))
            width = std::max(width, view->columnWidthFor(text));
        m_fitted.push_back(width);
        view->setColumnWidth(column, width);
    }
}

int FrameColumns::fittedWidth() const
{
    return std::accumulate(m_fitted.begin(), m_fitted.end(), 0);
}

void FrameColumns::restore()
{
    const std::vector<int> stored = loadFrameColumnWidths(static_cast<int>(m_fitted.size()));
    // A stored 0 means the column was not changed, so it takes the width fitted to the present
    // font.
    for (size_t column = 0; column < stored.size(); ++column)
        m_view->setColumnWidth(static_cast<int>(column), stored[column] > 0 ? stored[column] : m_fitted[column]);
}

void FrameColumns::save() const
{
    std::vector<int> dragged(m_fitted.size(), 0);
    for (size_t column = 0; column < m_fitted.size(); ++column) {
        const int width = m_view->columnWidth(static_cast<int>(column));
        // With fitted widths 60 and 80 and present widths 60 and 95, the saved list is 0 and 95.
        if (width != m_fitted[column])
            dragged[column] = width;
    }
    saveFrameColumnWidths(dragged);
}
