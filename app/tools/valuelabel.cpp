/*
 * Sets a label's text and mirrors it into the accessible description.
 */
#include "app/tools/valuelabel.h"

#include <QTextDocumentFragment>

ValueLabel::ValueLabel(const QString& caption, QWidget* parent, const QString& text) : QLabel(parent)
{
    setAccessibleName(caption);
    setText(text);
}

void ValueLabel::setText(const QString& text)
{
    QLabel::setText(text);
    // Markup is reduced to its words, so "<b>5</b>" is described as "5".
    const bool rich = textFormat() == Qt::RichText || (textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    // Sends the change to assistive technology when it differs.
    setAccessibleDescription(rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text);
}
