/*
 * Exercises the frameless main-window shell: its widget tree and title-bar layout, the window
 * buttons, its options, page switching, the side drawer, and the mouse handling that lets the
 * title bar move and maximise the window and lets its edges resize it. TestShell opens the
 * protected title bar, drawer and sidebar to the checks. Geometry tests show the window and wait
 * until it is exposed, and they use QTRY wherever the window system applies a change later.
 */
#include "tests/support/TestMain.h"
#include "tests/toolkitui/MouseHelpers.h"
#include "toolkitui/AppShell.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/DrawerHost.h"
#include "toolkitui/SidebarWidget.h"
#include "toolkitui/ThemeManager.h"
#include "toolkitui/TitleBar.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QWindow>

using namespace ToolkitUI;
using ToolkitTest::sendMouse;

namespace {

// Reaches the protected parts the derived main window uses.
class TestShell : public AppShell
{
public:
    using AppShell::AppShell;
    TitleBar *bar() const { return titleBar; }
    DrawerHost *drawer() const { return drawerHost; }
    SidebarWidget *side() const { return sidebar; }
};

// Looks a child up by object name anywhere below root, giving null when none matches.
template<typename T> T *named(QWidget *root, const char *name)
{
    return root->findChild<T *>(QString::fromLatin1(name));
}

QColor iconLineColour(const QPushButton *button)
{
    // Converted to ARGB32 so that pixelColor reads the same channels whatever format the pixmap
    // had.
    const QImage image = button->icon().pixmap(QSize(36, 36)).toImage().convertToFormat(QImage::Format_ARGB32);
    // The middle line runs at logical y 9, device y 18.
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class TestAppShell : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void widgetTree();
    void windowButtons_data();
    void windowButtons();
    void optionsApply();
    void pagesSwitchAndSignal();
    void drawerBeforeInitDoesNothing();
    void drawerToggleOpensAboveTheTitleBarAndCloses();
    void pageChangeClosesTheDrawer();
    void doubleClickTogglesMaximised();
    void maximiseFillsTheAvailableArea();
    void titleBarDragMovesTheWindow();
    void edgeHoverShowsResizeCursor();
    void edgePressResizesTheWindow();
    void maximisedWindowHasNoResizeBands();
    void drawerIconFollowsTheTheme();
};

// The theme is set up once for all slots and starts light, so colour checks begin from a known
// mode.
void TestAppShell::initTestCase()
{
    ThemeManager::instance()->initialize(qApp);
    ThemeManager::instance()->setThemeMode(ThemeManager::Light);
}

void TestAppShell::widgetTree()
{
    TestShell shell;
    QVERIFY(shell.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(shell.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(shell.minimumSize(), QSize(800, 600));
    QCOMPARE(shell.size(), QSize(1366, 768));

    auto *mainContent = named<QWidget>(&shell, "toolkitui_mainContent");
    QVERIFY(mainContent);
    QVERIFY(mainContent->testAttribute(Qt::WA_StyledBackground));
    QCOMPARE(shell.bar()->objectName(), QStringLiteral("toolkitui_titleBar"));
    QCOMPARE(shell.bar()->parentWidget(), mainContent);
    QVERIFY(shell.bar()->testAttribute(Qt::WA_StyledBackground));
    QCOMPARE(shell.bar()->minimumHeight(), 36);
    QCOMPARE(shell.bar()->maximumHeight(), 36);
    QCOMPARE(named<QStackedWidget>(&shell, "toolkitui_contentStack")->parentWidget(), mainContent);

    auto *toggle = named<QPushButton>(&shell, "toolkitui_drawerToggle");
    QVERIFY(toggle);
    QCOMPARE(toggle->size(), QSize(28, 28));
    QVERIFY(toggle->isFlat());
    QCOMPARE(toggle->iconSize(), QSize(18, 18));
    QCOMPARE(toggle->toolTip(), QStringLiteral("切换侧边栏"));
    // Without options the drawer toggle starts hidden.
    QVERIFY(toggle->isHidden());

    // Order in the title bar: drawer button, title, minimise, maximise, close.
    auto *box = shell.bar()->layout();
    const QStringList expected{"toolkitui_drawerToggle", "toolkitui_titleLabel", "toolkitui_minBtn", "toolkitui_maxBtn",
                               "toolkitui_closeBtn"};
    QCOMPARE(box->count(), expected.size());
    for (int i = 0; i < box->count(); ++i)
        QCOMPARE(box->itemAt(i)->widget()->objectName(), expected.at(i));
    QCOMPARE(box->contentsMargins(), QMargins(8, 0, 0, 0));
    QCOMPARE(box->spacing(), 6);

    shell.bar()->setTitle(QStringLiteral("岚舟"));
    QCOMPARE(named<QLabel>(&shell, "toolkitui_titleLabel")->text(), QStringLiteral("岚舟"));

    auto *extra = new QPushButton(shell.bar());
    // A trailing widget goes right after the title and ahead of the window buttons, so it lands at
    // index 2.
    shell.bar()->insertTrailingWidget(extra);
    QCOMPARE(box->itemAt(2)->widget(), extra);
    // The three flags are minimise, maximise and close, as the checks below show.
    shell.bar()->setButtonsVisible(false, true, false);
    QVERIFY(named<QPushButton>(&shell, "toolkitui_minBtn")->isHidden());
    QVERIFY(!named<QPushButton>(&shell, "toolkitui_maxBtn")->isHidden());
    QVERIFY(named<QPushButton>(&shell, "toolkitui_closeBtn")->isHidden());
}

void TestAppShell::windowButtons_data()
{
    // Each row names one window button; the close button is wider than the others, 36 against 32.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("toolTip");
    QTest::addRow("minimise") << "toolkitui_minBtn" << QSize(32, 28) << "最小化";
    QTest::addRow("maximise") << "toolkitui_maxBtn" << QSize(32, 28) << "最大化";
    QTest::addRow("close") << "toolkitui_closeBtn" << QSize(36, 28) << "关闭";
}

void TestAppShell::windowButtons()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(QString, toolTip);
    TestShell shell;
    auto *button = shell.findChild<QPushButton *>(name);
    QVERIFY(button);
    QCOMPARE(button->size(), size);
    QVERIFY(button->isFlat());
    QCOMPARE(button->iconSize(), QSize(12, 12));
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->toolTip(), toolTip);
}

void TestAppShell::optionsApply()
{
    // Every option differs from its default, so each check proves the option was read.
    AppShellOptions options;
    options.minimumSize = QSize(500, 400);
    options.initialSize = QSize(640, 480);
    options.drawerWidth = 320;
    options.showDrawerToggle = true;
    TestShell shell(options);
    QCOMPARE(shell.minimumSize(), QSize(500, 400));
    QCOMPARE(shell.size(), QSize(640, 480));
    QVERIFY(!named<QPushButton>(&shell, "toolkitui_drawerToggle")->isHidden());
    // The drawer width is checked after initDrawer, which creates the drawer.
    shell.initDrawer();
    QCOMPARE(shell.drawer()->width(), 320);
    shell.setDrawerToggleVisible(false);
    QVERIFY(named<QPushButton>(&shell, "toolkitui_drawerToggle")->isHidden());
    // Before show the content reports hidden; setContentVisible(false) hides it again afterwards.
    QVERIFY(!shell.isContentVisible());
    shell.show();
    QVERIFY(shell.isContentVisible());
    shell.setContentVisible(false);
    QVERIFY(!shell.isContentVisible());
}

void TestAppShell::pagesSwitchAndSignal()
{
    TestShell shell;
    // addPage returns the new page's index, counting from 0.
    QCOMPARE(shell.addPage(new QWidget), 0);
    QCOMPARE(shell.addPage(new QWidget), 1);
    QCOMPARE(shell.addPage(new QWidget), 2);
    auto *stack = named<QStackedWidget>(&shell, "toolkitui_contentStack");
    QSignalSpy spy(&shell, &AppShell::pageChanged);

    shell.setCurrentPage(2);
    QCOMPARE(stack->currentIndex(), 2);
    // Choosing the page already shown still emits, so there are two signals, both with index 2.
    shell.setCurrentPage(2);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), 2);

    // Indices outside 0 to 2 are ignored: no signal, and the stack stays on page 2.
    shell.setCurrentPage(3);
    shell.setCurrentPage(-1);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(stack->currentIndex(), 2);
}

void TestAppShell::drawerBeforeInitDoesNothing()
{
    // Before initDrawer there is no drawer. The toggle and setDrawerOpen do nothing and emit
    // nothing, yet a width set now is used once the drawer is made, and the sidebar becomes its
    // content.
    TestShell shell;
    QSignalSpy spy(&shell, &AppShell::drawerToggled);
    named<QPushButton>(&shell, "toolkitui_drawerToggle")->click();
    shell.setDrawerOpen(true);
    QCOMPARE(spy.size(), 0);
    QVERIFY(!shell.isDrawerOpen());
    shell.setDrawerWidth(300);
    shell.initDrawer();
    QCOMPARE(shell.drawer()->width(), 300);
    QCOMPARE(shell.drawer()->content(), shell.side());
}

void TestAppShell::drawerToggleOpensAboveTheTitleBarAndCloses()
{
    TestShell shell;
    shell.addPage(new QWidget);
    shell.initDrawer();
    DrawerHost *drawer = shell.drawer();
    // A second initDrawer keeps the first drawer rather than adding another.
    shell.initDrawer();
    QCOMPARE(shell.drawer(), drawer);
    QCOMPARE(shell.findChildren<DrawerHost *>().size(), 1);
    shell.setDrawerToggleVisible(true);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));

    QSignalSpy spy(&shell, &AppShell::drawerToggled);
    auto *toggle = named<QPushButton>(&shell, "toolkitui_drawerToggle");
    toggle->click();
    QVERIFY(shell.isDrawerOpen());
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);

    // The title bar stays on top of the open drawer and its overlay.
    const QObjectList siblings = shell.bar()->parentWidget()->children();
    // Raising a widget moves it to the end of its parent's children, so a later index means higher
    // in the stacking order.
    QVERIFY(siblings.indexOf(shell.bar()) > siblings.indexOf(drawer));
    QVERIFY(siblings.indexOf(drawer) > siblings.indexOf(drawer->overlay()));
    // Open, the drawer has its 260 px default width and the full height of the main content,
    // starting at the top-left corner.
    QCOMPARE(drawer->geometry(), QRect(0, 0, 260, shell.bar()->parentWidget()->height()));

    // Opening a drawer that is already open still emits true.
    shell.setDrawerOpen(true);
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toBool(), true);

    toggle->click();
    QVERIFY(!shell.isDrawerOpen());
    QCOMPARE(spy.at(2).at(0).toBool(), false);
}

void TestAppShell::pageChangeClosesTheDrawer()
{
    TestShell shell;
    shell.addPage(new QWidget);
    shell.addPage(new QWidget);
    shell.addPage(new QWidget);
    shell.initDrawer();
    shell.setDrawerOpen(true);
    // With three pages, index 3 is rejected and the drawer stays open; a real page change closes
    // it.
    shell.setCurrentPage(3);
    QVERIFY(shell.isDrawerOpen());
    shell.setCurrentPage(1);
    QVERIFY(!shell.isDrawerOpen());
}

void TestAppShell::doubleClickTogglesMaximised()
{
    TestShell shell;
    shell.setDrawerToggleVisible(true);
    shell.bar()->setTitle(QStringLiteral("岚舟"));
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    auto *label = named<QLabel>(&shell, "toolkitui_titleLabel");

    // The label ignores the double click, so it reaches the title bar, which toggles maximised.
    sendMouse(label, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    QTRY_VERIFY(shell.isMaximized());
    // A right-button double click in the middle of the 36 px bar also toggles, back to normal.
    sendMouse(shell.bar(), QEvent::MouseButtonDblClick, QPoint(shell.bar()->width() / 2, 18), Qt::RightButton,
              Qt::RightButton);
    QTRY_VERIFY(!shell.isMaximized());

    // A window button takes its own double click.
    sendMouse(named<QPushButton>(&shell, "toolkitui_drawerToggle"), QEvent::MouseButtonDblClick, QPoint(5, 5),
              Qt::LeftButton, Qt::LeftButton);
    // No QTRY here: events are flushed once, and the window must still be normal.
    QCoreApplication::processEvents();
    QVERIFY(!shell.isMaximized());
}

void TestAppShell::maximiseFillsTheAvailableArea()
{
    TestShell shell;
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    const QRect available = shell.screen()->availableGeometry();
    named<QPushButton>(&shell, "toolkitui_maxBtn")->click();
    QTRY_VERIFY(shell.isMaximized());
    // Maximised, the frameless window must cover exactly the available area of its screen.
    QTRY_COMPARE(shell.geometry(), available);
    named<QPushButton>(&shell, "toolkitui_maxBtn")->click();
    QTRY_VERIFY(!shell.isMaximized());
}

void TestAppShell::titleBarDragMovesTheWindow()
{
    AppShellOptions options;
    options.minimumSize = QSize(300, 200);
    options.initialSize = QSize(400, 300);
    TestShell shell(options);
    shell.move(100, 80);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    const QPoint start = shell.frameGeometry().topLeft();
    auto *label = named<QLabel>(&shell, "toolkitui_titleLabel");

    // The press must be accepted somewhere along the label's parent chain.
    QVERIFY(sendMouse(label, QEvent::MouseButtonPress, QPoint(10, 10), Qt::LeftButton, Qt::LeftButton));
    // Moves of (30, 20) and then (50, 35) leave the window (80, 55) from where it began.
    sendMouse(label, QEvent::MouseMove, QPoint(40, 30), Qt::NoButton, Qt::LeftButton);
    sendMouse(label, QEvent::MouseMove, QPoint(60, 45), Qt::NoButton, Qt::LeftButton);
    sendMouse(label, QEvent::MouseButtonRelease, QPoint(60, 45), Qt::LeftButton, Qt::NoButton);
    // The label moved with the window, so the second move is relative to the new position.
    QTRY_COMPARE(shell.frameGeometry().topLeft(), start + QPoint(30, 20) + QPoint(50, 35));

    // A move without the button held after the release does nothing.
    const QPoint settled = shell.frameGeometry().topLeft();
    sendMouse(label, QEvent::MouseMove, QPoint(90, 90), Qt::NoButton, Qt::NoButton);
    QCOMPARE(shell.frameGeometry().topLeft(), settled);
}

void TestAppShell::edgeHoverShowsResizeCursor()
{
    AppShellOptions options;
    options.minimumSize = QSize(300, 200);
    options.initialSize = QSize(400, 300);
    TestShell shell(options);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QWindow *window = shell.windowHandle();

    // The window is 400 by 300. A point 3 px inside one edge is in a resize band, and a point 3 px
    // inside two edges is in a corner band.
    QTest::mouseMove(window, QPoint(3, 150));
    QCOMPARE(shell.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(window, QPoint(397, 297));
    QCOMPARE(shell.cursor().shape(), Qt::SizeFDiagCursor);
    QTest::mouseMove(window, QPoint(200, 150));
    QCOMPARE(shell.cursor().shape(), Qt::ArrowCursor);
}

void TestAppShell::edgePressResizesTheWindow()
{
    AppShellOptions options;
    options.minimumSize = QSize(300, 200);
    options.initialSize = QSize(400, 300);
    TestShell shell(options);
    shell.move(50, 50);
    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QWindow *window = shell.windowHandle();
    const QRect start = shell.geometry();

    // Right edge: narrower by the distance moved.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(397, 150));
    // Pressed 3 px inside the right edge and moved 50 px left: the width goes from 400 to 350, and
    // the position is unchanged.
    QTest::mouseMove(window, QPoint(347, 150));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(347, 150));
    QTRY_COMPARE(shell.geometry(), QRect(start.topLeft(), QSize(350, 300)));

    // The top band lies over the title bar: a press there resizes instead of dragging.
    const QRect narrowed = shell.geometry();
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(150, 3));
    // The top moves 10 px down, so the height goes from 300 to 290 while the bottom stays put.
    QTest::mouseMove(window, QPoint(150, 13));
    // Release where the pointer is: the window's top moved 10 px down under it.
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(150, 3));
    QTRY_COMPARE(shell.geometry(), narrowed.adjusted(0, 10, 0, 0));

    // Top-left corner: both edges follow, but never below the minimum size.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(2, 2));
    // Dragging the corner by (338, 278) would leave 12 by 12. The minimum holds it at 300 by 200,
    // so the left moves 50 px and the top 90, and (290, 190) is then the screen point that (340,
    // 280) was before the resize.
    QTest::mouseMove(window, QPoint(340, 280));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(290, 190)); // the same screen point
    QTRY_COMPARE(shell.size(), QSize(300, 200));
    // The bottom-right stays where the earlier resizes left it, since only the top and left edges
    // moved.
    QCOMPARE(shell.geometry().bottomRight(), QRect(start.topLeft(), QSize(350, 300)).bottomRight());
}

void TestAppShell::maximisedWindowHasNoResizeBands()
{
    TestShell shell;
    // Maximised, there are no edge bands: the cursor near the left edge stays an arrow, and a
    // press-drag there leaves the geometry unchanged.
    shell.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    QTRY_VERIFY(shell.isMaximized());
    const QRect before = shell.geometry();
    QTest::mouseMove(shell.windowHandle(), QPoint(2, 100));
    QCOMPARE(shell.cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(shell.windowHandle(), Qt::LeftButton, {}, QPoint(2, 100));
    QTest::mouseMove(shell.windowHandle(), QPoint(60, 100));
    QTest::mouseRelease(shell.windowHandle(), Qt::LeftButton, {}, QPoint(60, 100));
    QCOMPARE(shell.geometry(), before);
}

void TestAppShell::drawerIconFollowsTheTheme()
{
    TestShell shell;
    auto *toggle = named<QPushButton>(&shell, "toolkitui_drawerToggle");
    // The toggle icon follows a theme switch: its line colour matches the text.secondary token
    // read with true in dark mode and with false in light mode.
    ThemeManager::instance()->setThemeMode(ThemeManager::Dark);
    QCOMPARE(iconLineColour(toggle).name(QColor::HexRgb).toUpper(),
             DesignTokens::value(QStringLiteral("text.secondary"), true));
    ThemeManager::instance()->setThemeMode(ThemeManager::Light);
    QCOMPARE(iconLineColour(toggle).name(QColor::HexRgb).toUpper(),
             DesignTokens::value(QStringLiteral("text.secondary"), false));

    const QImage icon = AppShell::drawerIcon(false).pixmap(QSize(36, 36)).toImage();
    QCOMPARE(icon.size(), QSize(36, 36));
    // Corners and the gap between the lines stay transparent, so only the lines are drawn.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(18, 22)), 0); // between the lines
}

// QApplication, because the shell is a widget.
QM_TEST_MAIN(TestAppShell)
#include "tst_appshell.moc"
