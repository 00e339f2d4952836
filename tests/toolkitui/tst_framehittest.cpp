/*
 * Tests frameHitTest, which sorts a point in window coordinates into a resize edge, a corner or
 * the client area. It also tests the mappings from each FrameZone to its edge flags, its resize
 * cursor and its integer value. The bands are 8 px deep at the top and left and 7 px at the bottom
 * and right, a corner is where two bands meet, and a maximised window is client everywhere.
 */
#include "tests/support/TestMain.h"
#include "toolkitui/FrameHitTest.h"

using namespace ToolkitUI;

// Registering FrameZone as a metatype lets it serve as a QTest data column and as a QFETCH target.
Q_DECLARE_METATYPE(ToolkitUI::FrameZone)

class TestFrameHitTest : public QObject
{
    Q_OBJECT
private slots:
    void zones_data();
    void zones();
    void edgesAndCursors_data();
    void edgesAndCursors();
};

void TestFrameHitTest::zones_data()
{
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<FrameZone>("zone");
    // A 400 x 300 window: bands 8 px at the top and left, 7 px at the bottom and right.
    QTest::addRow("left edge, 7 px in") << QPoint(7, 150) << false << FrameZone::Left;
    // Each boundary is tested as a pair. On the 400 px width, x = 393 (400 - 7) is Right but 392
    // is client, and x = 7 is Left but 8 is client; the 300 px height behaves the same way.
    QTest::addRow("left edge, 8 px in is client") << QPoint(8, 150) << false << FrameZone::Client;
    QTest::addRow("right edge, w - 7") << QPoint(393, 150) << false << FrameZone::Right;
    QTest::addRow("right edge, w - 8 is client") << QPoint(392, 150) << false << FrameZone::Client;
    QTest::addRow("top edge, 7 px in") << QPoint(200, 7) << false << FrameZone::Top;
    QTest::addRow("top edge, 8 px in is client") << QPoint(200, 8) << false << FrameZone::Client;
    QTest::addRow("bottom edge, h - 7") << QPoint(200, 293) << false << FrameZone::Bottom;
    QTest::addRow("bottom edge, h - 8 is client") << QPoint(200, 292) << false << FrameZone::Client;
    QTest::addRow("top-left origin") << QPoint(0, 0) << false << FrameZone::TopLeft;
    QTest::addRow("top-left square corner") << QPoint(7, 7) << false << FrameZone::TopLeft;
    QTest::addRow("top-right") << QPoint(395, 3) << false << FrameZone::TopRight;
    QTest::addRow("bottom-left (3, h - 3)") << QPoint(3, 297) << false << FrameZone::BottomLeft;
    QTest::addRow("bottom-right") << QPoint(399, 299) << false << FrameZone::BottomRight;
    QTest::addRow("middle") << QPoint(200, 150) << false << FrameZone::Client;
    // A point outside the window, x = -2, still counts as Left rather than client.
    QTest::addRow("left of the window still left") << QPoint(-2, 150) << false << FrameZone::Left;
    // When maximised, even the corner at (0, 0) is client, so no resize zone is reported.
    QTest::addRow("maximised left edge") << QPoint(3, 150) << true << FrameZone::Client;
    QTest::addRow("maximised corner") << QPoint(0, 0) << true << FrameZone::Client;
}

void TestFrameHitTest::zones()
{
    QFETCH(QPoint, offset);
    QFETCH(bool, maximized);
    QFETCH(FrameZone, zone);
    // Every row uses the same 400 x 300 window size.
    QCOMPARE(frameHitTest(offset, QSize(400, 300), maximized), zone);
}

void TestFrameHitTest::edgesAndCursors_data()
{
    QTest::addColumn<FrameZone>("zone");
    QTest::addColumn<int>("edges");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("nativeCode");
    // The last column fixes each zone's integer value, so the enumerators cannot be renumbered
    // without breaking this test.
    QTest::addRow("left") << FrameZone::Left << int(Qt::LeftEdge) << int(Qt::SizeHorCursor) << 10;
    QTest::addRow("right") << FrameZone::Right << int(Qt::RightEdge) << int(Qt::SizeHorCursor) << 11;
    QTest::addRow("top") << FrameZone::Top << int(Qt::TopEdge) << int(Qt::SizeVerCursor) << 12;
    QTest::addRow("bottom") << FrameZone::Bottom << int(Qt::BottomEdge) << int(Qt::SizeVerCursor) << 15;
    // Top-left and bottom-right share the FDiag cursor, while top-right and bottom-left share
    // BDiag.
    QTest::addRow("top-left") << FrameZone::TopLeft << int(Qt::TopEdge | Qt::LeftEdge) << int(Qt::SizeFDiagCursor)
                              << 13;
    QTest::addRow("bottom-right") << FrameZone::BottomRight << int(Qt::BottomEdge | Qt::RightEdge)
                                  << int(Qt::SizeFDiagCursor) << 17;
    QTest::addRow("top-right") << FrameZone::TopRight << int(Qt::TopEdge | Qt::RightEdge) << int(Qt::SizeBDiagCursor)
                               << 14;
    QTest::addRow("bottom-left") << FrameZone::BottomLeft << int(Qt::BottomEdge | Qt::LeftEdge)
                                 << int(Qt::SizeBDiagCursor) << 16;
    // Client has no edge flags and uses the arrow cursor.
    QTest::addRow("client") << FrameZone::Client << 0 << int(Qt::ArrowCursor) << 1;
}

void TestFrameHitTest::edgesAndCursors()
{
    QFETCH(FrameZone, zone);
    QFETCH(int, edges);
    QFETCH(int, cursor);
    QFETCH(int, nativeCode);
    QCOMPARE(int(zone), nativeCode);
    QCOMPARE(int(frameZoneEdges(zone)), edges);
    QCOMPARE(int(frameZoneCursor(zone)), cursor);
}

QM_TEST_GUILESS_MAIN(TestFrameHitTest)
#include "tst_framehittest.moc"
