// Draws a data cell byte by byte, the bytes changed lately on a highlight.
#pragma once

#include <QStyledItemDelegate>

class ChangedBytesDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
