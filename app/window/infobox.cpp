#include "app/window/infobox.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

int lineCount(const QTextEdit& box)
{
    int lines = 0;
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next())
        lines += block.layout() && block.layout()->lineCount() > 0 ? block.layout()->lineCount() : 1;
    return lines;
}

}  // namespace

InfoBox::InfoBox(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setAcceptRichText(false);
}

void InfoBox::appendText(const QString& text)
{
    const int before = lineCount(*this);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat black;
    black.setForeground(QColor(0, 0, 0));
    cursor.setCharFormat(black);
    // Reports end in "\r\n"; a paragraph break is the box's own line end.
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.remove(QLatin1Char('\r'));
    cursor.insertText(plain, black);
    const int after = lineCount(*this);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + (after - before) * fontMetrics().lineSpacing());
}

void InfoBox::clearText()
{
    setReadOnly(false);
    clear();
    setReadOnly(true);
}
