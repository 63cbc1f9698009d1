/*
 * Keeps a read-only text log that follows its end. Appending normalises line ends, inserts the
 * text at the end in the current theme's colour and moves the scroll bar by the number of lines
 * gained. Both new text and a palette change take their colour from textFormat, so old and new
 * lines match.
 */
#include "app/window/infobox.h"

#include "app/window/theme.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// Counts lines as displayed, wrapping included. A paragraph without a layout yet counts as 1, so
// paragraphs of 3 lines, 1 line and no layout give 5.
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
    // Must be taken before the insertion, as the scroll distance is the difference of the two
    // counts.
    const int before = lineCount(*this);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat plainText = textFormat();
    cursor.setCharFormat(plainText);
    // Reports end in "\r\n"; a paragraph break is the box's own line end.
    QString plain = text;
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Drops carriage returns left on their own: "a\r\nb\rc" ends up as "a\nbc".
    plain.remove(QLatin1Char('\r'));
    cursor.insertText(plain, plainText);
    const int after = lineCount(*this);
    QScrollBar* bar = verticalScrollBar();
    // Going from 12 to 15 lines moves the bar by three line heights; Qt caps the value at the
    // bar's maximum. A reader who has scrolled up keeps the same distance from the end.
    bar->setValue(bar->value() + (after - before) * fontMetrics().lineSpacing());
}

void InfoBox::clearText()
{
    setReadOnly(false);
    clear();
    setReadOnly(true);
}

QTextCharFormat InfoBox::textFormat() const
{
    QTextCharFormat format;
    // Black would vanish on a dark ground.
    format.setForeground(isDark(palette()) ? palette().color(QPalette::Text) : QColor(0, 0, 0));
    return format;
}

void InfoBox::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    // What is already there takes the new theme's colour too.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    // Merging sets just the foreground and leaves other character properties alone.
    all.mergeCharFormat(textFormat());
}
