// The read-only box where everything that is not an error message goes.
#pragma once

#include <QTextEdit>

class InfoBox final : public QTextEdit {
    Q_OBJECT

public:
    explicit InfoBox(QWidget* parent = nullptr);

    // Appends in black and scrolls by the lines added, so the end stays in view.
    void appendText(const QString& text);
    // A report of its own on a new line: what the tools say.
    void appendLine(const QString& text) { appendText(text + "\r\n"); }
    void clearText();
};
