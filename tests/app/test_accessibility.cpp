// Every window of the tool row, and those opened from them, as a screen reader reads
// it: the window is a window, each control that takes focus has a name, each list is
// a table whose columns have names, and a label that shows a value under a caption of
// its own reads the value.
#include "tests/app/windowfixture.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>

namespace {

QString describe(const QWidget* widget)
{
    return QStringLiteral("%1 \"%2\" in %3")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             widget->window()->windowTitle());
}

// What the label shows, as a reader would speak it.
QString shownText(const QLabel* label)
{
    const QString text = label->text();
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    return rich ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// A label named for the reader ("Bus load") beside what it shows ("25.2 %"): the
// reader must be able to get what it shows now, as its value, description or text.
bool readsItsValue(QLabel* label)
{
    const QString shown = shownText(label);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
    if (!face)
        return false;
    if (face->text(QAccessible::Value) == shown || face->text(QAccessible::Description) == shown)
        return true;
    QAccessibleTextInterface* text = face->textInterface();
    return text && text->text(0, text->characterCount()) == shown;
}

// What a reader would announce without a name, or a list it could not read as a table.
QStringList unreadable(QWidget* window)
{
    QStringList faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window))
            continue;
        auto* label = qobject_cast<QLabel*>(widget);
        if (label && !label->accessibleName().isEmpty() && label->accessibleName() != shownText(label) &&
            !readsItsValue(label)) {
            faults << describe(widget) + QStringLiteral(": read as \"%1\", not what it shows: \"%2\"")
                                             .arg(label->accessibleName(), shownText(label));
        }
        if (widget->focusPolicy() == Qt::NoFocus)
            continue;
        // The editors inside combo and spin boxes are read as part of their box.
        if (qobject_cast<QComboBox*>(widget->parentWidget()) || qobject_cast<QAbstractSpinBox*>(widget->parentWidget()))
            continue;
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        if (!face) {
            faults << describe(widget) + ": no accessible interface";
            continue;
        }
        // Qt on Linux gives a combo box its current text as name, so ours is checked apart.
        const QString name = qobject_cast<QComboBox*>(widget) ? widget->accessibleName() : face->text(QAccessible::Name);
        if (name.trimmed().isEmpty())
            faults << describe(widget) + ": no name";
        if (!qobject_cast<QAbstractItemView*>(widget))
            continue;
        const QAccessible::Role role = face->role();
        if (role != QAccessible::Table && role != QAccessible::Tree && role != QAccessible::List) {
            faults << describe(widget) + QStringLiteral(": a list read as role %1").arg(int(role));
            continue;
        }
        if (QAccessibleTableInterface* table = face->tableInterface()) {
            for (int column = 0; column < table->columnCount(); ++column) {
                if (table->columnDescription(column).trimmed().isEmpty())
                    faults << describe(widget) + QStringLiteral(": column %1 has no name").arg(column);
            }
        }
    }
    return faults;
}

}  // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void everyControlIsNamed_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("main window") << QString();
        for (const char* button : {"identifiersButton", "busLoadButton", "findButton", "openTransmitTable",
                                   "openReplay", "signalsButton", "plotsButton", "serverButton", "openTransactions",
                                   "bitSnifferButton", "signalFinderButton", "remoteBenchesButton",
                                   // Opened from the window of the button before the '>'.
                                   "signalFinderButton>compareCapturesButton"})
            QTest::newRow(button) << QString::fromLatin1(button);
    }

    void everyControlIsNamed()
    {
        QFETCH(QString, button);
        WindowFixture w;
        w.openQuiet();
        QWidget* window = w.dlg.get();
        QTemporaryDir dir;
        if (button.isEmpty()) {
            // The live log's status beside the tool row shows only while a log runs.
            w.savePath = dir.filePath("live.log");
            w.dlg->findChild<QPushButton*>("logToFile")->click();
            auto* status = w.dlg->findChild<QLabel*>("logStatus");
            QTRY_VERIFY(status->text().startsWith("Logging to live.log"));
        } else {
            for (const QString& step : button.split('>')) {
                auto* opener = window->findChild<QPushButton*>(step);
                QVERIFY2(opener, qPrintable(step));
                QWidgetList shown;
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top->isVisible())
                        shown << top;
                }
                opener->click();
                window = nullptr;
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top->isVisible() && !shown.contains(top))
                        window = top;
                }
                QVERIFY2(window, qPrintable(step + " showed no window"));
            }
        }
        QVERIFY(!window->windowTitle().isEmpty());
        // Announced as a window, not as a pane of the one behind it.
        const QAccessible::Role role = QAccessible::queryAccessibleInterface(window)->role();
        QVERIFY2(role == QAccessible::Window || role == QAccessible::Dialog, qPrintable(QString::number(int(role))));
        const QStringList faults = unreadable(window);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
