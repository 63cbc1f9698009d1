// The read-only box where everything that is not an error message goes.
#pragma once

#include <QTextCharFormat>
#include <QTextEdit>

class InfoBox final : public QTextEdit {
    Q_OBJECT

public:
    explicit InfoBox(QWidget* parent = nullptr);

    // Appends in black (in the palette's text colour on a dark theme) and scrolls by the
    // lines added, so the end stays in view.
    void appendText(const QString& text);
    void clearText();

protected:
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] QTextCharFormat textFormat() const;
};
