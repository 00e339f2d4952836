/*
 * Exercises DrawerHost, a side panel opened over its parent with a full-size overlay behind it,
 * and SidebarWidget, a titled list whose rows can carry callbacks. The drawer cases check the
 * closed start state and that opened and closed fire only on real state changes. They also check
 * the geometry of drawer and overlay after open, width change and parent resize, that an overlay
 * press closes the drawer, and that a drawer with no parent works without an overlay. The sidebar
 * cases check the fixed layout, row heights and separators, and that an activated row runs its own
 * callback before itemActivated is emitted, even when that callback clears and refills the list.
 */
#include "tests/support/TestMain.h"
#include "tests/toolkitui/MouseHelpers.h"
#include "toolkitui/DrawerHost.h"
#include "toolkitui/SidebarWidget.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>

#include <functional>

using namespace ToolkitUI;
using ToolkitTest::sendMouse;

class TestDrawerSidebar : public QObject
{
    Q_OBJECT
private slots:
    void drawerStartsClosed();
    void openAndCloseSignalOnlyOnChange();
    void overlayPressClosesAndIsConsumed();
    void widthChangeRelaysOutOpenDrawer();
    void parentResizeRelaysOutOpenDrawer();
    void drawerWithoutParentStaysHarmless();
    void sidebarLayout();
    void rowsSeparatorsAndCallbacks();
    void clearedRowsCannotReachOldCallbacks();
    void setCurrentIndexRunsTheCallback();
    void callbackMayRefillTheList();
};

void TestDrawerSidebar::drawerStartsClosed()
{
    QWidget parent;
    DrawerHost drawer(&parent);
    QCOMPARE(drawer.objectName(), QStringLiteral("toolkitui_drawerHost"));
    QVERIFY(drawer.isHidden());
    QVERIFY(!drawer.isOpen());
    QVERIFY(drawer.overlay());
    QCOMPARE(drawer.overlay()->objectName(), QStringLiteral("toolkitui_drawerOverlay"));
    // The overlay is created as a child of the drawer's parent rather than of the drawer, so it
    // can cover the whole parent; the default drawer width is 260.
    QCOMPARE(drawer.overlay()->parentWidget(), &parent);
    QVERIFY(drawer.overlay()->isHidden());
    QCOMPARE(drawer.width(), 260);
}

void TestDrawerSidebar::openAndCloseSignalOnlyOnChange()
{
    QWidget parent;
    parent.resize(640, 480);
    auto *drawer = new DrawerHost(&parent);
    auto *sibling = new QWidget(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy opened(drawer, &DrawerHost::opened);
    QSignalSpy closed(drawer, &DrawerHost::closed);

    // Closing a closed drawer or opening an open one emits nothing, so one signal fires per real
    // change.
    drawer->close();
    QCOMPARE(closed.size(), 0);
    drawer->open();
    drawer->open();
    QCOMPARE(opened.size(), 1);
    QVERIFY(drawer->isVisible());
    QVERIFY(drawer->overlay()->isVisible());
    // Once open, the overlay covers the whole 640 x 480 parent and the drawer takes the left 260
    // px at full height.
    QCOMPARE(drawer->overlay()->geometry(), QRect(0, 0, 640, 480));
    QCOMPARE(drawer->geometry(), QRect(0, 0, 260, 480));
    // Drawer above the overlay, both above the parent's other children.
    const QObjectList order = parent.children();
    // Drawer and overlay were both created before the sibling, so finding them after it in
    // children() shows that opening moved them to the top.
    QVERIFY(order.indexOf(drawer) > order.indexOf(drawer->overlay()));
    QVERIFY(order.indexOf(drawer->overlay()) > order.indexOf(sibling));

    // toggle flips the state, emits the matching signal each time, and hides drawer and overlay
    // together.
    drawer->toggle();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!drawer->isVisible());
    QVERIFY(!drawer->overlay()->isVisible());
    drawer->toggle();
    QCOMPARE(opened.size(), 2);
}

void TestDrawerSidebar::overlayPressClosesAndIsConsumed()
{
    QWidget parent;
    parent.resize(640, 480);
    DrawerHost drawer(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy closed(&drawer, &DrawerHost::closed);

    // Closed: the press is still consumed and changes nothing.
    QVERIFY(sendMouse(drawer.overlay(), QEvent::MouseButtonPress, QPoint(400, 100), Qt::LeftButton, Qt::LeftButton));
    QCOMPARE(closed.size(), 0);

    drawer.open();
    // A right-button press closes the drawer as well, so closing does not depend on the left
    // button.
    QVERIFY(sendMouse(drawer.overlay(), QEvent::MouseButtonPress, QPoint(400, 100), Qt::RightButton, Qt::RightButton));
    QVERIFY(!drawer.isOpen());
    QCOMPARE(closed.size(), 1);
}

void TestDrawerSidebar::widthChangeRelaysOutOpenDrawer()
{
    QWidget parent;
    parent.resize(640, 480);
    DrawerHost drawer(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    drawer.open();
    // Changing the width of an open drawer re-lays it out at once to 300 x 480, while the overlay
    // keeps covering the parent.
    drawer.setDrawerWidth(300);
    QCOMPARE(drawer.drawerWidth(), 300);
    QCOMPARE(drawer.geometry(), QRect(0, 0, 300, 480));
    QCOMPARE(drawer.overlay()->geometry(), QRect(0, 0, 640, 480));
}

void TestDrawerSidebar::parentResizeRelaysOutOpenDrawer()
{
    QWidget parent;
    parent.resize(640, 480);
    DrawerHost drawer(&parent);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    drawer.open();
    parent.resize(900, 700);
    // The parent's resize reaches the overlay through event handling, hence QTRY_COMPARE waits for
    // it. The drawer keeps its 260 width but takes the new 700 height.
    QTRY_COMPARE(drawer.overlay()->geometry(), QRect(0, 0, 900, 700));
    QCOMPARE(drawer.geometry(), QRect(0, 0, 260, 700));
}

void TestDrawerSidebar::drawerWithoutParentStaysHarmless()
{
    // With no parent there is no overlay, so every call below must work without one. open still
    // sets isOpen and emits opened once.
    DrawerHost drawer(nullptr);
    QVERIFY(!drawer.overlay());
    QSignalSpy opened(&drawer, &DrawerHost::opened);
    drawer.setContent(new QLabel(QStringLiteral("内容")));
    drawer.setDrawerWidth(200);
    drawer.open();
    QVERIFY(drawer.isOpen());
    QCOMPARE(opened.size(), 1);
    drawer.resize(200, 300);
    drawer.close();
    QVERIFY(!drawer.isOpen());
}

void TestDrawerSidebar::sidebarLayout()
{
    SidebarWidget sidebar;
    // Children are looked up by these object names, so renaming them breaks the test.
    auto *list = sidebar.findChild<QListWidget *>(QStringLiteral("toolkitui_sidebarList"));
    auto *title = sidebar.findChild<QWidget *>(QStringLiteral("toolkitui_sidebarTitle"));
    auto *label = sidebar.findChild<QLabel *>(QStringLiteral("toolkitui_sidebarTitleLabel"));
    QVERIFY(list && title && label);
    // The title label starts with a fixed default text, is 50 px high and centred, and setTitle
    // later updates this same label.
    QCOMPARE(label->text(), QStringLiteral("导航"));
    QCOMPARE(label->height(), 50);
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(list->focusPolicy(), Qt::NoFocus);
    QCOMPARE(list->frameShape(), QFrame::NoFrame);
    QCOMPARE(list->spacing(), 2);
    QVERIFY(title->testAttribute(Qt::WA_StyledBackground));
    sidebar.setTitle(QStringLiteral("岚舟"));
    QCOMPARE(label->text(), QStringLiteral("岚舟"));
}

void TestDrawerSidebar::rowsSeparatorsAndCallbacks()
{
    SidebarWidget sidebar;
    QList<int> ran;
    sidebar.addItem(QStringLiteral("从这里开始"), [&] { ran << 0; });
    sidebar.addItem(QStringLiteral("无回调"), nullptr);
    sidebar.addSeparator();
    sidebar.addItem(QStringLiteral("话题"), [&] { ran << 3; });
    QListWidget *list = sidebar.list();
    QCOMPARE(list->count(), 4);
    // Rows get a 40 px height hint. Separators are 1 px items with no flags, so they cannot be
    // selected or activated the way rows are.
    QCOMPARE(list->item(0)->sizeHint(), QSize(0, 40));
    QCOMPARE(list->item(2)->sizeHint(), QSize(0, 1));
    QCOMPARE(list->item(2)->flags(), Qt::NoItemFlags);

    QSignalSpy spy(&sidebar, &SidebarWidget::itemActivated);
    // The callback runs before the signal.
    connect(&sidebar, &SidebarWidget::itemActivated, this, [&](int row) { ran << 100 + row; });
    // Emitting itemClicked directly drives the sidebar's handler without mouse input. The index
    // counts the separator, so the last row is 3, and ran shows its callback before the signal
    // handler.
    emit list->itemClicked(list->item(3));
    QCOMPARE(ran, (QList<int>{3, 103}));
    // Row 1 has no callback, yet it still emits itemActivated with its row number.
    emit list->itemClicked(list->item(1));
    QCOMPARE(ran, (QList<int>{3, 103, 101}));
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(0).at(0).toInt(), 3);
    QCOMPARE(spy.at(1).at(0).toInt(), 1);

    // A real click on the first row.
    sidebar.resize(260, 400);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    // A real click on row 0 must produce the same callback-then-signal order, appending 0 and 100
    // after the three earlier entries.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(ran.mid(3), (QList<int>{0, 100}));
}

void TestDrawerSidebar::clearedRowsCannotReachOldCallbacks()
{
    SidebarWidget sidebar;
    int oldCalls = 0;
    int newCalls = 0;
    sidebar.addItem(QStringLiteral("旧"), [&] { ++oldCalls; });
    // After clearItems, row 0 is a separator and row 1 holds only the new callback, so neither
    // click can reach the callback bound before the clear.
    sidebar.clearItems();
    QCOMPARE(sidebar.list()->count(), 0);
    sidebar.addSeparator();
    sidebar.addItem(QStringLiteral("新"), [&] { ++newCalls; });
    emit sidebar.list()->itemClicked(sidebar.list()->item(0));
    emit sidebar.list()->itemClicked(sidebar.list()->item(1));
    QCOMPARE(oldCalls, 0);
    QCOMPARE(newCalls, 1);
}

void TestDrawerSidebar::setCurrentIndexRunsTheCallback()
{
    SidebarWidget sidebar;
    int calls = 0;
    sidebar.addItem(QStringLiteral("一"), [&] { ++calls; });
    QSignalSpy spy(&sidebar, &SidebarWidget::itemActivated);
    // Out-of-range indices, here 1 in a one-row list and -1, are ignored and emit nothing. A valid
    // index selects the row, runs its callback and emits itemActivated once, just like a click.
    sidebar.setCurrentIndex(1);
    sidebar.setCurrentIndex(-1);
    QCOMPARE(spy.size(), 0);
    sidebar.setCurrentIndex(0);
    QCOMPARE(calls, 1);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(sidebar.list()->currentRow(), 0);
}

void TestDrawerSidebar::callbackMayRefillTheList()
{
    SidebarWidget sidebar;
    int refills = 0;
    std::function<void()> refill;
    // The callback clears the very list whose row is being activated and rebuilds it. One call for
    // setup plus one for the click gives refills 2, the signal still fires once, and the rebuilt
    // list has its two rows.
    refill = [&] {
        ++refills;
        sidebar.clearItems();
        sidebar.addItem(QStringLiteral("从这里开始"), refill);
        sidebar.addSeparator();
    };
    refill();
    sidebar.resize(260, 400);
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));
    QListWidget *list = sidebar.list();
    QSignalSpy spy(&sidebar, &SidebarWidget::itemActivated);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(refills, 2);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(list->count(), 2);
}

QM_TEST_MAIN(TestDrawerSidebar)
#include "tst_drawersidebar.moc"
