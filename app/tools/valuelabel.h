// A label that shows a value beside its caption ("Bus load" and "25.2 %"). A screen
// reader announces the caption as its name and reads the value, which shows as
// the text, as its description: kept with every change of the text.
#pragma once

#include <QLabel>

class ValueLabel final : public QLabel {
    Q_OBJECT

public:
    ValueLabel(const QString& caption, QWidget* parent, const QString& text = {});

    // These hide QLabel's own, so that the description follows the text: a value
    // label is always set through its own type.
    void setText(const QString& text);
    void clear() { setText(QString()); }
};
