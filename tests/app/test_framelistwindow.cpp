// The frame list inside the window as an operator and assistive technology meet it:
// columns that show their texts whole, widths that are remembered, following the
// newest row, a name for every control, and where frames could not be kept.
#include "windowfixture.h"

#include "app/framelist/framelistview.h"
#include "monitor/framestore.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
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

// A one-byte data frame of id.
CanFrame listed(uint32_t id, uint8_t byte)
{
    CanFrame frame;
    frame.id = id;
    frame.dlc = 1;
    frame.data[0] = byte;
    return frame;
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

    // Frames the list could not keep (memory and disk full, or its row limit) leave
    // a gap: beside the tool row while it grows, in the info box once with its place,
    // and a later save says the capture it holds is incomplete.
    void gapsAreSaidAndASaveIsIncomplete()
    {
        QTemporaryDir dir;
        WindowFixture w;
        FrameStore& store = w.dlg->monitor().frames().store();
        for (uint8_t i = 0; i < 3; ++i)
            w.dlg->addFrameRow(listed(0x100, i), Direction::Incoming);
        store.countNotKept(1200);
        auto* status = w.dlg->findChild<QLabel*>("captureStatus");
        QTRY_COMPARE(status->text(), QString("Not kept: 1,200 frames (1,200 frames not kept after row 3)"));
        QVERIFY(!w.info().contains("not kept after row"));  // still growing

        w.dlg->addFrameRow(listed(0x101, 4), Direction::Incoming);
        store.countNotKept(1);
        QTRY_COMPARE(status->text(), QString("Not kept: 1,201 frames (1 frame not kept after row 4, 1 earlier gaps)"));
        QCOMPARE(w.info().count("Frame list: 1,200 frames not kept after row 3."), 1);

        w.savePath = dir.filePath("gaps.txt");
        w.save();
        QCOMPARE(w.messages, QStringList("Saved " + QDir::toNativeSeparators(w.savePath) +
                                         ", but the capture is incomplete: 1,201 frames were not kept.\n"
                                         "1,200 frames not kept after row 3\n1 frame not kept after row 4"));
        QFile saved(w.savePath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains(" 00000101 1 04 "));
    }
};

QTEST_MAIN(TestFrameListWindow)
#include "test_framelistwindow.moc"
