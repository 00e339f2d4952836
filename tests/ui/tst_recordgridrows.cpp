/*
 * Checks how RecordGridRows splits a width into equal columns and measures rows from card heights
 * only as far as it is asked. Grid fixes the width at 300 and the margins at 10, and hands out a
 * Cards callback that answers preset heights and logs every width it is asked for, so a test can
 * count which cards were measured.
 */
#include "tests/support/TestMain.h"
#include "ui/chatpage/records/RecordGridRows.h"

#include <QList>
#include <QTest>

namespace {

// Three columns across 300 pixels inside margins of 10; cards of the given heights, each call
// noted with the column width it was asked for.
struct Grid
{
    explicit Grid(QList<int> cardHeights)
        : heights(std::move(cardHeights))
    {}

    // The callback captures this, so the Cards it returns must not outlive its Grid; each call
    // appends the width asked for and answers the preset height of that item.
    RecordGridRows::Cards cards()
    {
        return {int(heights.size()), [this](int item, int width) {
                    widths.append(width);
                    return heights.at(item);
                }};
    }

    QList<int> heights;
    QList<int> widths;
    RecordGridRows rows{[] { return 300; }, [] { return QMargins(10, 10, 10, 10); }};
};

} // namespace

class TestRecordGridRows : public QObject
{
    Q_OBJECT
private slots:
    // Inside the margins 280 pixels remain; the two 12-pixel gaps leave 256, which is 85 per
    // column with 1 over. The extra pixel goes to the last column, and each left steps on by 85 +
    // 12 = 97.
    void columnsShareTheWidth()
    {
        Grid grid({});
        QCOMPARE(grid.rows.columnLeft(0), 10);
        QCOMPARE(grid.rows.columnLeft(1), 107);
        QCOMPARE(grid.rows.columnLeft(2), 204);
        QCOMPARE(grid.rows.columnWidth(0), 85);
        QCOMPARE(grid.rows.columnWidth(1), 85);
        QCOMPARE(grid.rows.columnWidth(2), 86); // the rounding goes to the last column
        QVERIFY(!grid.rows.setColumnCount(3));
        // setColumnCount reports whether the count changed: 3 is the count already, and 0 is
        // raised to 1, which then takes all 280 pixels.
        QVERIFY(grid.rows.setColumnCount(0));
        QCOMPARE(grid.rows.columnCount(), 1);
        QCOMPARE(grid.rows.columnWidth(0), 280);
    }

    void findsTheRowAtAHeight_data()
    {
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("rowFrom");
        // Rows of 50 and 30 pixels from y 10, 12 apart: row 0 spans 10-59, row 1 72-101.
        QTest::addRow("above the first") << 0 << -1 << -1;
        QTest::addRow("top of the first") << 10 << 0 << 0;
        QTest::addRow("bottom of the first") << 59 << 0 << 0;
        QTest::addRow("gap after the first") << 60 << -1 << 0;
        QTest::addRow("end of the gap") << 71 << -1 << 0;
        QTest::addRow("top of the second") << 72 << 1 << 1;
        QTest::addRow("bottom of the second") << 101 << 1 << 1;
        QTest::addRow("below the last") << 102 << -1 << 1;
        QTest::addRow("far below") << 500 << -1 << 2;
    }

    void findsTheRowAtAHeight()
    {
        QFETCH(int, y);
        QFETCH(int, row);
        QFETCH(int, rowFrom);
        // In three columns the first row holds heights 20, 50 and 10 and is as tall as its tallest
        // card, 50. The second row holds 30 and 5 and is 30 tall. The measured height, 112, is the
        // second row's end at 102 plus the bottom margin of 10.
        Grid grid({20, 50, 10, 30, 5});
        QVERIFY(grid.rows.measureTo(1000, grid.cards()));
        QCOMPARE(grid.rows.measuredRowCount(), 2);
        QCOMPARE(grid.rows.rowTop(1), 72);
        QCOMPARE(grid.rows.rowBottom(1), 102);
        QCOMPARE(grid.rows.measuredHeight(), 112);
        QCOMPARE(grid.rows.rowAt(y), row);
        // rowFrom differs from rowAt in the gaps and below the rows. In the data it answers the
        // row begun at or above y, and at 500, past the measured height of 112, it answers the row
        // count, 2.
        QCOMPARE(grid.rows.rowFrom(y), rowFrom);
    }

    void measuresOnlyTheRowsAskedFor()
    {
        Grid grid({20, 50, 10, 30, 5});
        QCOMPARE(grid.rows.measuredHeight(), 0);
        // A height of 11 lies in the first row, so only its three cards are measured, each at its
        // column's width. Asking for the same height again measures nothing and returns false.
        QVERIFY(grid.rows.measureTo(11, grid.cards()));
        QCOMPARE(grid.rows.measuredRowCount(), 1);
        QCOMPARE(grid.widths, QList<int>({85, 85, 86}));
        QVERIFY(!grid.rows.measureTo(11, grid.cards()));
        QCOMPARE(grid.widths.size(), 3);

        // Two rows exist, so asking for five measures only the two remaining cards, which makes
        // five widths in all.
        grid.rows.measureRows(5, grid.cards()); // only two rows exist
        QCOMPARE(grid.rows.measuredRowCount(), 2);
        QCOMPARE(grid.widths.size(), 5);

        grid.rows.forget();
        QCOMPARE(grid.rows.measuredRowCount(), 0);
        QVERIFY(!grid.rows.measureTo(1000, RecordGridRows::Cards())); // nothing to measure with
        QCOMPARE(grid.rows.measuredRowCount(), 0);
    }
};

QM_TEST_GUILESS_MAIN(TestRecordGridRows)
#include "tst_recordgridrows.moc"
