// The companion windows as the tool row holds them: one window per button, made on
// first use, and each window's place kept in the settings in one style.
#include "windowfixture.h"

#include "app/tools/toolwindow.h"
#include "settings/analysissettings.h"
#include "settings/settingsstore.h"

#include <QPushButton>

namespace {

// The tool windows the window shows now.
QList<ToolWindow*> shownToolWindows(const WindowFixture& w)
{
    QList<ToolWindow*> shown;
    for (ToolWindow* window : w.dlg->findChildren<ToolWindow*>())
        if (window->isVisible())
            shown << window;
    return shown;
}

}  // namespace

class TestToolWindows : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    void oneWindowPerButton_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* button : {"serverButton", "signalsButton", "plotsButton", "identifiersButton",
                                   "busLoadButton", "findButton", "openTransmitTable", "openReplay",
                                   "remoteBenchesButton"})
            QTest::newRow(button) << QString(button);
    }

    // A second click brings up the same window; one that was deleted is made again.
    void oneWindowPerButton()
    {
        QFETCH(QString, button);
        WindowFixture w;
        auto* opener = w.dlg->findChild<QPushButton*>(button);
        QVERIFY(opener);
        opener->click();
        const QList<ToolWindow*> first = shownToolWindows(w);
        QCOMPARE(first.size(), 1);
        QVERIFY(first[0]->isWindow());
        QVERIFY2(first[0]->windowTitle().endsWith(" - Zentaro"), qPrintable(first[0]->windowTitle()));
        QVERIFY2(opener->text().endsWith("..."), qPrintable(opener->text()));
        first[0]->close();
        QVERIFY(shownToolWindows(w).isEmpty());
        opener->click();
        QCOMPARE(shownToolWindows(w), first);

        delete first[0];
        opener->click();
        const QList<ToolWindow*> again = shownToolWindows(w);
        QCOMPARE(again.size(), 1);
        QCOMPARE(w.dlg->findChildren<ToolWindow*>().size(), 1);
    }

    // The row in the order an operator works: files, views, sending, sharing, with a
    // wider gap between groups than within one; Tab goes along it the same way.
    void rowStandsInWorkOrder()
    {
        const QStringList order{"openCapture",   "logToFile",    "findButton",        "identifiersButton",
                                "busLoadButton", "signalsButton", "plotsButton",      "openTransmitTable",
                                "openReplay",    "serverButton", "remoteBenchesButton"};
        const QList<int> groupStarts{2, 7, 9};  // indexes that begin a new group
        WindowFixture w;
        QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
        QList<QPushButton*> buttons;
        for (const QString& name : order) {
            auto* button = w.dlg->findChild<QPushButton*>(name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY2(button->text().endsWith("..."), qPrintable(button->text()));
            buttons << button;
        }
        int inGroup = 0;
        for (int i = 1; i < buttons.size(); ++i) {
            const int gap = buttons[i]->x() - (buttons[i - 1]->x() + buttons[i - 1]->width());
            QVERIFY2(gap > 0, qPrintable(order[i]));
            if (!groupStarts.contains(i))
                inGroup = std::max(inGroup, gap);
        }
        for (int start : groupStarts) {
            const int gap = buttons[start]->x() - (buttons[start - 1]->x() + buttons[start - 1]->width());
            QVERIFY2(gap > inGroup, qPrintable(QString("%1: %2 <= %3").arg(order[start]).arg(gap).arg(inGroup)));
        }

        QStringList tabbed;
        QWidget* at = buttons.first();
        for (int steps = 0; steps < 500 && tabbed.size() < order.size(); ++steps, at = at->nextInFocusChain()) {
            if (order.contains(at->objectName()) && !tabbed.contains(at->objectName()))
                tabbed << at->objectName();
        }
        QCOMPARE(tabbed, order);
    }

    void oldPlacementIsReadOnceAndMoved_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("oldKey");
        QTest::addColumn<QString>("key");
        QTest::newRow("identifiers") << "identifiersButton" << AnalysisKeys::ID_WINDOW_GEOMETRY
                                     << "Identifiers/geometry";
        QTest::newRow("bus load") << "busLoadButton" << AnalysisKeys::BUS_WINDOW_GEOMETRY << "BusLoad/geometry";
        QTest::newRow("find") << "findButton" << AnalysisKeys::FIND_WINDOW_GEOMETRY << "Find/geometry";
        QTest::newRow("plots") << "plotsButton" << "Signals/plotGeometry" << "Plots/geometry";
    }

    // A place an earlier version saved under the window's own key is where the window
    // opens; closing it keeps the place under the one key style and drops the old key.
    void oldPlacementIsReadOnceAndMoved()
    {
        QFETCH(QString, button);
        QFETCH(QString, oldKey);
        QFETCH(QString, key);
        QWidget placed;
        placed.resize(913, 517);
        openSettingsStore()->setValue(oldKey, placed.saveGeometry());

        WindowFixture w;
        w.dlg->findChild<QPushButton*>(button)->click();
        const QList<ToolWindow*> shown = shownToolWindows(w);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0]->size(), QSize(913, 517));
        shown[0]->close();
        const auto settings = openSettingsStore();
        QVERIFY(settings->contains(key));
        QVERIFY(!settings->contains(oldKey));
    }
};

QTEST_MAIN(TestToolWindows)
#include "test_toolwindows.moc"
