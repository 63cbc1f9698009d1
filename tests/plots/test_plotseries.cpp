// Reducing a series to pixel columns: every point lands in the right column, the
// neighbours outside the range are kept for the edges, and nothing else is read.
#include "plots/plotseries.h"

#include <QTest>

class TestPlotSeries : public QObject {
    Q_OBJECT

private slots:
    void reducesToColumns()
    {
        PlotSeries series;
        for (int i = 0; i < 10; ++i)
            series.append(i, i % 3);  // 0 1 2 0 1 2 0 1 2 0

        Decimated all = decimate(series, 0, 10, 5);
        QVERIFY(!all.hasBefore);
        QVERIFY(!all.hasAfter);
        QCOMPARE(all.columns.size(), size_t{5});
        const double expected[5][4] = {{0, 1, 0, 1}, {2, 0, 0, 2}, {1, 2, 1, 2}, {0, 1, 0, 1}, {2, 0, 0, 2}};
        for (size_t c = 0; c < 5; ++c) {
            const PlotColumn& col = all.columns[c];
            QVERIFY(col.filled);
            QCOMPARE(col.first, expected[c][0]);
            QCOMPARE(col.last, expected[c][1]);
            QCOMPARE(col.min, expected[c][2]);
            QCOMPARE(col.max, expected[c][3]);
        }

        // A window inside the series: one point a column, the neighbours outside.
        Decimated part = decimate(series, 2.5, 6.5, 4);
        QVERIFY(part.hasBefore && part.hasAfter);
        QCOMPARE(part.before.x, 2.0);
        QCOMPARE(part.after.x, 7.0);
        for (size_t c = 0; c < 4; ++c) {
            QVERIFY(part.columns[c].filled);
            QCOMPARE(part.columns[c].first, static_cast<double>((3 + c) % 3));
        }

        // The right edge belongs to the last column; more columns than points leave gaps.
        Decimated sparse = decimate(series, 0, 9, 90);
        QVERIFY(sparse.columns[89].filled);
        QCOMPARE(sparse.columns[89].last, 0.0);
        QVERIFY(!sparse.columns[5].filled);
        QVERIFY(decimate(series, 5, 5, 10).columns.empty());
    }
};

QTEST_GUILESS_MAIN(TestPlotSeries)
#include "test_plotseries.moc"
