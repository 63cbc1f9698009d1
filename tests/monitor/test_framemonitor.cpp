/*
 * Checks how FrameMonitor decides whether a frame passes, by identifier alone. Each test builds
 * its own monitor, fills the filter with moveToFilter() and then calls admit(), so no state
 * carries over between tests. An empty filter passes every identifier tried here, while a filled
 * one passes only those in it. The resulting lists are compared as eight-digit text in ascending
 * order, made by shown().
 */
#include "monitor/framemonitor.h"

#include "shownids.h"

#include <QTest>

class TestFrameMonitor final : public QObject {
    Q_OBJECT

private slots:
    void emptyFilterAdmitsAll();
    void filterStopsOthersButKnowsThem();
    void toFilterDoesNotDuplicate();
    void fromFilterRemovesSeveral();
    void listTitles();
};

void TestFrameMonitor::emptyFilterAdmitsAll()
{
    FrameMonitor monitor;
    QVERIFY(monitor.admit(0x123));
    QVERIFY(monitor.admit(0x1FFFFFFF));
    // A repeat is admitted again but adds no second row: three calls leave two known identifiers.
    QVERIFY(monitor.admit(0x123));
    QCOMPARE(shown(monitor.known()), (QStringList{"00000123", "1FFFFFFF"}));
}

void TestFrameMonitor::filterStopsOthersButKnowsThem()
{
    FrameMonitor monitor;
    monitor.moveToFilter({0x123});
    // admit() records the identifier even when it refuses it, so 00000456 turns up in known()
    // below but not in filter().
    QVERIFY(!monitor.admit(0x456));
    QVERIFY(monitor.admit(0x123));
    QCOMPARE(shown(monitor.known()), (QStringList{"00000123", "00000456"}));
    QCOMPARE(shown(monitor.filter()), QStringList{"00000123"});
}

void TestFrameMonitor::toFilterDoesNotDuplicate()
{
    FrameMonitor monitor;
    monitor.moveToFilter({0x123});
    monitor.moveToFilter({0x100, 0x123, 0x456});
    QCOMPARE(shown(monitor.filter()), (QStringList{"00000100", "00000123", "00000456"}));
}

void TestFrameMonitor::fromFilterRemovesSeveral()
{
    FrameMonitor monitor;
    monitor.moveToFilter({0x1, 0x2, 0x3, 0x4});
    monitor.removeFromFilter({0x1, 0x2, 0x3});
    QCOMPARE(shown(monitor.filter()), QStringList{"00000004"});
    monitor.removeFromFilter({0x4});
    QVERIFY(monitor.filter().isEmpty());
    QVERIFY(monitor.admit(0x999));  // an emptied filter lets everything through again
}

void TestFrameMonitor::listTitles()
{
    FrameMonitor monitor;
    QCOMPARE(monitor.known().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Known IDs"));
    QCOMPARE(monitor.filter().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Filter IDs"));
}

QTEST_GUILESS_MAIN(TestFrameMonitor)
#include "test_framemonitor.moc"
