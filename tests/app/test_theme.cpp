// Light and dark: every window follows the theme, the info box's text stays readable,
// and the choice is remembered.
#include "app/analysis/analysistools.h"
#include "app/analysis/idstatswindow.h"
#include "app/protocols/protocoltools.h"
#include "app/protocols/transactionswindow.h"
#include "app/window/infobox.h"
#include "app/window/theme.h"
#include "windowfixture.h"

#include <QApplication>
#include <QTextBlock>

namespace {

QColor firstTextColour(const QTextEdit& box)
{
    const QTextBlock block = box.document()->begin();
    return block.begin().fragment().charFormat().foreground().color();
}

// Widgets take a new application palette through posted events.
void switchTo(WindowFixture& w, Theme theme)
{
    w.dlg->setTheme(theme);
    QCoreApplication::processEvents();
}

}  // namespace

class TestTheme final : public QObject {
    Q_OBJECT

private slots:
    void init() { forgetSettings(); }
    void darkAndBack();
};

void TestTheme::darkAndBack()
{
    const QPalette desktop = QApplication::palette();
    QCOMPARE(storedTheme(), Theme::System);
    WindowFixture w;
    w.dlg->appendInfo("before the switch\r\n");
    auto* info = w.dlg->findChild<InfoBox*>();
    QVERIFY(info);
    QCOMPARE(firstTextColour(*info), QColor(0, 0, 0));

    IdStatsWindow& identifiers = w.dlg->analysis().identifierWindow();
    TransactionsWindow& transactions = w.dlg->protocols().window();
    switchTo(w, Theme::Dark);
    QCOMPARE(storedTheme(), Theme::Dark);
    for (QWidget* window : std::initializer_list<QWidget*>{w.dlg.get(), &identifiers, &transactions, info})
        QVERIFY2(isDark(window->palette()), window->metaObject()->className());
    // Text written before and after the switch is light on the dark ground.
    w.dlg->appendInfo("after the switch\r\n");
    const int ground = info->palette().color(QPalette::Base).lightness();
    QVERIFY(firstTextColour(*info).lightness() > ground + 100);

    switchTo(w, Theme::Light);
    QVERIFY(!isDark(transactions.palette()));
    QCOMPARE(firstTextColour(*info), QColor(0, 0, 0));

    switchTo(w, Theme::System);
    QCOMPARE(storedTheme(), Theme::System);
    QCOMPARE(QApplication::palette().color(QPalette::Window), desktop.color(QPalette::Window));
}

QTEST_MAIN(TestTheme)
#include "test_theme.moc"
