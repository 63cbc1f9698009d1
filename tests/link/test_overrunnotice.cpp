// When lost receive bytes are shown: sequences of the driver's count, one per tick.
#include "link/overrunnotice.h"

#include <QTest>

using Counts = QList<quint64>;
Q_DECLARE_METATYPE(Counts)

class TestOverrunNotice final : public QObject {
    Q_OBJECT

private slots:
    void shownCounts_data()
    {
        QTest::addColumn<Counts>("ticks");  // the driver's count at each tick
        QTest::addColumn<Counts>("shown");  // what the window says, in order

        QTest::newRow("never") << Counts{0, 0, 0} << Counts{};
        QTest::newRow("one burst") << Counts{0, 84, 84, 84} << Counts{84};
        QTest::newRow("long overrun: start and total") << Counts{10, 20, 30, 30, 30} << Counts{10, 30};
        QTest::newRow("still growing at the last tick") << Counts{10, 20, 30} << Counts{10};
        QTest::newRow("two bursts") << Counts{84, 84, 168, 168} << Counts{84, 168};
        QTest::newRow("count restarted") << Counts{50, 50, 0, 7, 7} << Counts{50, 7};
    }

    void shownCounts()
    {
        QFETCH(Counts, ticks);
        QFETCH(Counts, shown);
        OverrunNotice notice;
        Counts said;
        for (const quint64 lost : ticks) {
            if (const auto count = notice.update(lost))
                said << *count;
        }
        QCOMPARE(said, shown);
    }
};

QTEST_GUILESS_MAIN(TestOverrunNotice)
#include "test_overrunnotice.moc"
