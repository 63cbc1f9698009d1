// The frame list inside the window as an operator and assistive technology meet it:
// columns that show their texts whole, widths that are remembered, following the
// newest row, and a name for every control.
#include "windowfixture.h"

#include "app/framelist/framelistview.h"

#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTextEdit>

namespace {

void inject(const QByteArray& bytes)
{
    zsim_inject(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The widest texts each column shows; every hex digit is tried, as digits differ in
// width in proportional fonts.
QStringList columnTexts(int column)
{
    QStringList texts;
    for (const QChar digit : QStringLiteral("0123456789ABCDEF")) {
        const QString d(digit);
        switch (column) {
        case 0: texts << "In" << "Out"; break;
        case 1: texts << "S " << "SR" << "E " << "ER"; break;
        case 2: texts << d.repeated(8); break;
        case 3: texts << "8"; break;
        case 4: texts << (d + d + ' ').repeated(8); break;
        case 5: texts << d.repeated(4); break;
        }
    }
    return texts;
}

}  // namespace

class TestFrameListWindow : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        zsim_reset();
        forgetSettings();
    }

    // Eight data bytes and every header fit their columns, and all columns fit the list.
    void columnsShowTextsWhole()
    {
        WindowFixture w;
        QVERIFY(QTest::qWaitForWindowExposed(w.dlg.get()));
        auto* list = w.get<FrameListView>(IDC_FRAME_LIST);
        QHeaderView* header = list->header();
        for (int column = 0; column < header->count(); ++column) {
            const QString title = list->model()->headerData(column, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSizeHint(column) <= list->columnWidth(column), qPrintable(title));
            for (const QString& text : columnTexts(column))
                QVERIFY2(list->columnWidthFor(text) <= list->columnWidth(column), qPrintable(title + ": " + text));
        }
        QVERIFY(header->length() <= list->viewport()->width());
        QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    }

    // A width the operator drags is there again in the next run; the others stay fitted,
    // and a damaged stored width is ignored.
    void draggedWidthsAreRemembered()
    {
        int fittedData = 0;
        int fittedId = 0;
        {
            WindowFixture w;
            auto* list = w.get<FrameListView>(IDC_FRAME_LIST);
            fittedData = list->columnWidth(4);
            fittedId = list->columnWidth(2);
            list->header()->resizeSection(4, fittedData + 57);
            w.click(IDC_EXIT);
        }
        {
            WindowFixture w;
            auto* list = w.get<FrameListView>(IDC_FRAME_LIST);
            QCOMPARE(list->columnWidth(4), fittedData + 57);
            QCOMPARE(list->columnWidth(2), fittedId);
            list->header()->resizeSection(4, fittedData);  // dragged back
            w.click(IDC_EXIT);
        }
        {
            auto store = QSettings(QSettings::IniFormat, QSettings::UserScope, "Brelkin", "Zentaro").fileName();
            QSettings settings(store, QSettings::IniFormat);
            QVERIFY(settings.childKeys().contains("canid"));  // the same file as the other settings
            QVERIFY(!settings.childGroups().contains("FrameList"));  // nothing dragged any more
            settings.setValue("FrameList/columnWidth2", "junk");
        }
        WindowFixture w;
        auto* list = w.get<FrameListView>(IDC_FRAME_LIST);
        QCOMPARE(list->columnWidth(4), fittedData);
        QCOMPARE(list->columnWidth(2), fittedId);
    }

    // While the operator reads older rows, streaming frames leave the view where it is.
    void followsOnlyAtTheBottom()
    {
        WindowFixture w;
        w.openQuiet();
        auto* list = w.get<FrameListView>(IDC_FRAME_LIST);
        QScrollBar* bar = list->verticalScrollBar();
        QByteArray lines;
        for (int i = 0; i < 200; ++i)
            lines += QString::asprintf("t1231%02X\r", i).toLatin1();
        inject(lines);
        w.dlg->receivePoll();
        QCOMPARE(bar->value(), bar->maximum());
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        const int reading = bar->value();
        QVERIFY(!list->followHint().isEmpty());
        inject(lines);
        w.dlg->receivePoll();
        QCOMPARE(w.dlg->monitor().frames().rowCount(), 400);
        QCOMPARE(bar->value(), reading);
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QVERIFY(list->followHint().isEmpty());
        inject(lines);
        w.dlg->receivePoll();
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Assistive technology finds the frame list as a table of the listed frames.
    void frameListIsAnAccessibleTable()
    {
        WindowFixture w;
        w.openQuiet();
        inject("t1232AABB\r");
        w.dlg->receivePoll();
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.dlg->control(IDC_FRAME_LIST));
        QVERIFY(list);
        QCOMPARE(list->role(), QAccessible::Table);
        QCOMPARE(list->text(QAccessible::Name), QString("Frame List"));
        QAccessibleTableInterface* table = list->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 1);
        QStringList headers;
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            headers << list->child(column)->text(QAccessible::Name);
            cells << table->cellAt(0, column)->text(QAccessible::Name);
        }
        QCOMPARE(headers, QStringList({"I/O", "Flags", "ID", "Len", "Data", "Time Stamp"}));
        QCOMPARE(cells, QStringList({"In", "S ", "00000123", "2", "AA BB ", "0000"}));
    }

    // Every control the operator reaches has a name of its own for assistive technology.
    void accessibleNamesAreDistinct()
    {
        WindowFixture w;
        QMap<QString, QStringList> byName;
        for (QWidget* widget : w.dlg->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
                                 || qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractScrollArea*>(widget)
                                 || qobject_cast<QGroupBox*>(widget);
            // Parts of a composite control (a selector's edit, a list's header) are named by it.
            bool part = false;
            for (QWidget* up = widget->parentWidget(); up && up != w.dlg.get(); up = up->parentWidget())
                part = part || qobject_cast<QComboBox*>(up) || qobject_cast<QAbstractScrollArea*>(up);
            if (!control || part || !widget->isVisible())
                continue;
            const QString name = QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
            byName[name] << widget->objectName();
        }
        QStringList faults;
        for (auto it = byName.cbegin(); it != byName.cend(); ++it)
            if (it.key().isEmpty() || it.value().size() > 1)
                faults << QString("\"%1\": %2").arg(it.key(), it.value().join(' '));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        QVERIFY(byName.contains("Data byte 8"));
    }
};

QTEST_MAIN(TestFrameListWindow)
#include "test_framelistwindow.moc"
