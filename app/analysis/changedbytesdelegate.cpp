/*
 * Paints a table cell's text word by word and puts a highlight behind the words whose bit is set
 * in the mask the model gives for ChangedBytesRole. With a zero mask the cell goes to the stock
 * delegate; otherwise the style draws the cell without its text and the words are painted over it.
 * Bits and words are matched by position, so the model has to separate bytes by single spaces.
 */
#include "app/analysis/changedbytesdelegate.h"

#include "app/analysis/idstatsmodel.h"

#include <QApplication>
#include <QPainter>

namespace {

// A warm, light background that reads on light and dark themes with dark text.
const QColor CHANGED_BACKGROUND(255, 214, 102);
const QColor CHANGED_TEXT(0, 0, 0);
constexpr int MARGIN = 4;

} // namespace

void ChangedBytesDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const int changed = index.data(IdStatsModel::ChangedBytesRole).toInt();
    if (changed == 0) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    const QString text = background.text;
    // The style still draws background and selection; text left in would appear twice, under the
    // words painted below.
    background.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    painter->save();
    painter->setFont(option.font);
    const QFontMetrics metrics(option.font);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    const QColor normal = (option.state & QStyle::State_Selected)
                              ? option.palette.color(QPalette::HighlightedText)
                              : foreground.isValid() ? foreground.value<QColor>() : option.palette.color(QPalette::Text);
    int x = option.rect.left() + MARGIN;
    const QStringList bytes = text.split(QLatin1Char(' '));
    const int space = metrics.horizontalAdvance(QLatin1Char(' '));
    for (int i = 0; i < bytes.size(); ++i) {
        const int width = metrics.horizontalAdvance(bytes[i]);
        const QRect cell(x, option.rect.top(), width, option.rect.height());
        // Bit i belongs to word i: a mask of 5 highlights the first and third bytes.
        if (changed & (1 << i)) {
            painter->fillRect(cell.adjusted(-1, 1, 1, -1), CHANGED_BACKGROUND);
            painter->setPen(CHANGED_TEXT);
        } else {
            painter->setPen(normal);
        }
        painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, bytes[i]);
        x += width + space;
    }
    painter->restore();
}
