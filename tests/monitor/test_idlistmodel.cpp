/*
 * Checks the sorted identifier list behind the monitor's views, and the row ranges that make up a
 * selection. Identifiers reach the model in two ways: insert() gives them a row at once, while
 * record() only remembers them until showRecorded() lists the whole batch. Both refuse an
 * identifier already held. Where rows change, most tests attach a QAbstractItemModelTester, which
 * fails the test if the model's signals and its contents disagree.
 */
#include "monitor/idlistmodel.h"
#include "monitor/rowselection.h"

#include <QAbstractItemModelTester>
#include "shownids.h"

#include <QTest>

// Lets QTest columns and QFETCH carry the vector inside a QVariant.
Q_DECLARE_METATYPE(std::vector<uint32_t>)

class TestIdListModel final : public QObject {
    Q_OBJECT

private slots:
    void sortedWithoutDuplicates();
    void recordedShownInOneMove();
    void header();
    void removeIds_data();
    void removeIds();
    void idsAtListOrder();
    void rowSelection();
};

void TestIdListModel::sortedWithoutDuplicates()
{
    IdListModel model(QStringLiteral("Known IDs"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(model.isEmpty());
    for (const uint32_t id : {0x456u, 0x123u, 0x1FFFFFFFu, 0x7FFu, 0x800u})
        QVERIFY(model.insert(id));
    // A duplicate is reported by false and leaves the list at five rows.
    QVERIFY(!model.insert(0x123));
    QCOMPARE(shown(model), (QStringList{"00000123", "00000456", "000007FF", "00000800", "1FFFFFFF"}));
    QCOMPARE(model.size(), 5);
    QVERIFY(model.contains(0x7FF));
    QVERIFY(!model.contains(0x7FE));
    QCOMPARE(model.idAt(4), 0x1FFFFFFFu);
}

// A tick's new identifiers are listed together; a selected row stays on its identifier.
void TestIdListModel::recordedShownInOneMove()
{
    IdListModel model(QStringLiteral("Known IDs"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const uint32_t id : {0x300u, 0x100u})
        QVERIFY(model.record(id));
    QVERIFY(model.contains(0x300));
    QVERIFY(!model.record(0x100));
    // Recorded identifiers already count for contains() and for refusing duplicates, yet the model
    // has no rows before showRecorded().
    QCOMPARE(model.size(), 0);
    model.showRecorded();
    QCOMPARE(shown(model), (QStringList{"00000100", "00000300"}));

    // A persistent index is moved along by the model when rows shift, as a view's selection is; a
    // plain index would keep pointing at row 1.
    const QPersistentModelIndex selected = model.index(1);  // 00000300
    int layoutChanges = 0;
    connect(&model, &QAbstractItemModel::layoutChanged, this, [&] { ++layoutChanges; });
    for (const uint32_t id : {0x500u, 0x050u, 0x200u, 0x400u})
        QVERIFY(model.record(id));
    model.showRecorded();
    // Four new identifiers cause one layout change, not one for each.
    QCOMPARE(layoutChanges, 1);
    QCOMPARE(shown(model),
             (QStringList{"00000050", "00000100", "00000200", "00000300", "00000400", "00000500"}));
    // 0x050 and 0x200 sort before 0x300 and push it from row 1 to row 3; 0x400 and 0x500 land
    // behind it.
    QCOMPARE(selected.row(), 3);
    QCOMPARE(model.data(selected).toString(), QStringLiteral("00000300"));

    // Identifiers beyond the last row are simply appended.
    QVERIFY(model.record(0x900));
    model.showRecorded();
    // The count stays at one, since 0x900 sorts after 0x500 and no existing row has to move.
    QCOMPARE(layoutChanges, 1);
    QCOMPARE(model.idAt(6), 0x900u);
}

void TestIdListModel::header()
{
    const IdListModel model(QStringLiteral("Filter IDs"));
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Filter IDs"));
}

void TestIdListModel::removeIds_data()
{
    QTest::addColumn<std::vector<uint32_t>>("remove");
    QTest::addColumn<QStringList>("left");
    // Starts from 0x100 to 0x500 in steps of 0x100, so these are rows 1 to 3, one unbroken block.
    QTest::newRow("three adjacent")
        << std::vector<uint32_t>{0x200, 0x300, 0x400} << QStringList{"00000100", "00000500"};
    // Rows 4, 0 and 2: no two touch, and the order given is not that of the list.
    QTest::newRow("apart, out of order")
        << std::vector<uint32_t>{0x500, 0x100, 0x300} << QStringList{"00000200", "00000400"};
    QTest::newRow("all") << std::vector<uint32_t>{0x100, 0x200, 0x300, 0x400, 0x500} << QStringList{};
    // 0x999 is not in the list and the second 0x200 is already gone; both are passed over and just
    // one row disappears.
    QTest::newRow("absent and repeated")
        << std::vector<uint32_t>{0x999, 0x200, 0x200} << QStringList{"00000100", "00000300", "00000400", "00000500"};
}

void TestIdListModel::removeIds()
{
    QFETCH(std::vector<uint32_t>, remove);
    QFETCH(QStringList, left);
    IdListModel model(QStringLiteral("Filter IDs"));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const uint32_t id : {0x100u, 0x200u, 0x300u, 0x400u, 0x500u})
        QVERIFY(model.insert(id));
    model.removeIds(remove);
    QCOMPARE(shown(model), left);
    for (const uint32_t id : remove)
        QVERIFY(!model.contains(id));
}

void TestIdListModel::idsAtListOrder()
{
    IdListModel model(QStringLiteral("Known IDs"));
    for (const uint32_t id : {0x10u, 0x20u, 0x30u})
        QVERIFY(model.insert(id));
    // Picked out of order and with row 2 twice, as a view may report a selection; the result is
    // ascending and free of repeats.
    const QModelIndexList picked{model.index(2), model.index(0), model.index(2)};
    QCOMPARE(model.idsAt(picked), (std::vector<uint32_t>{0x10, 0x30}));
}

void TestIdListModel::rowSelection()
{
    RowSelection selection;
    selection.select(10, 20);
    // The ends may come in either order: 25, 21 means rows 21 to 25, which join 10 to 20 to give
    // 10 to 25.
    selection.select(25, 21);  // touching: merges
    selection.select(40, 40);
    QCOMPARE(selection.ranges(), (std::vector<RowRange>{{10, 25}, {40, 40}}));
    // Toggling a selected row inside a range splits it: 10 to 25 becomes 10 to 14 and 16 to 25.
    selection.toggle(15);
    QCOMPARE(selection.ranges(), (std::vector<RowRange>{{10, 14}, {16, 25}, {40, 40}}));
    QVERIFY(selection.contains(10));
    QVERIFY(!selection.contains(15));
    QVERIFY(selection.contains(40));
    QVERIFY(!selection.contains(41));
    QVERIFY(!selection.contains(9));
    // Swallows the three ranges and the gaps between them, leaving a single range.
    selection.select(0, 100);
    QCOMPARE(selection.ranges(), (std::vector<RowRange>{{0, 100}}));
    // Taking away exactly what is selected must leave no range at all, not an empty one.
    selection.deselect(0, 100);
    QVERIFY(selection.isEmpty());
}

QTEST_GUILESS_MAIN(TestIdListModel)
#include "test_idlistmodel.moc"
