/*
 * Checks how the toolkit's window chrome and choice combo paint, by showing widgets offscreen,
 * grabbing their pixels and comparing them with DesignTokens values for the same mode. ShownShell
 * sets the mode on the shared ThemeManager before it builds and shows an AppShell, and buttonImage
 * cuts one title-bar button out of a grab of the bar. Most checks pass colours to inkContrast and
 * demand a minimum contrast ratio for glyphs, title text and the combo arrow. The theme mode is
 * shared by every test, so initTestCase must initialize the manager first, and cleanupTestCase
 * puts it back to Light at the end.
 */
#include "tests/support/PixelContrast.h"
#include "tests/support/TestMain.h"
#include "toolkitui/AppShell.h"
#include "toolkitui/ChoiceViewCombo.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"
#include "toolkitui/TitleBar.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

using namespace ToolkitUI;
using TestSupport::inkContrast;
using TestSupport::InkContrast;

namespace {

// A shell shown offscreen in the given mode.
struct ShownShell
{
    explicit ShownShell(bool dark)
    {
        // The mode is set before the shell is created, so the shell is built and shown in that
        // mode. The fixed sizes keep layouts the same from run to run, and one empty page gives
        // the shell content to show.
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
        AppShellOptions options;
        options.initialSize = QSize(800, 560);
        options.minimumSize = QSize(640, 480);
        shell = std::make_unique<AppShell>(options);
        shell->addPage(new QWidget);
        shell->show();
    }

    // The button's geometry is in its parent's coordinates while grab takes the bar's, so this
    // relies on the button being a direct child of the bar. Converting to RGB32 drops alpha, so
    // pixelColor returns opaque colours that can be compared by name.
    QImage buttonImage(const char *name) const
    {
        auto *button = shell->findChild<QPushButton *>(QLatin1String(name));
        auto *bar = shell->findChild<QWidget *>(QStringLiteral("toolkitui_titleBar"));
        // Grabbed with the bar, so the bar's own background lies behind the transparent button.
        return bar->grab(button->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Owned here, so each test's shell is destroyed when its ShownShell goes out of scope.
    std::unique_ptr<AppShell> shell;
};

} // namespace

class TestWindowLooks : public QObject
{
    Q_OBJECT
private slots:
    // Runs before any test, so every ShownShell and combo is built with an initialized theme
    // manager.
    void initTestCase() { ThemeManager::instance()->initialize(qApp); }
    // The mode outlives each test on the shared instance, so it is put back to Light when the run
    // ends.
    void cleanupTestCase() { ThemeManager::instance()->setThemeMode(ThemeManager::Light); }

    void windowButtonsReadOnTheBar_data();
    void windowButtonsReadOnTheBar();
    void maximisedWindowShowsTheRestoreGlyph();
    void titleIsPlainText();
    void drawerTitleShowsBelowTheBar();
    void comboShowsItsArrow_data();
    void comboShowsItsArrow();
    void comboPopUpRowsHaveTheChoiceHeight();
};

// Builds 2 modes × 3 buttons × 2 hover states = 12 rows, with names such as "dark
// toolkitui_closeBtn hovered".
void TestWindowLooks::windowButtonsReadOnTheBar_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("hover");
    for (const bool dark : {false, true}) {
        const char *mode = dark ? "dark" : "light";
        for (const char *button : {"toolkitui_minBtn", "toolkitui_maxBtn", "toolkitui_closeBtn"}) {
            for (const bool hover : {false, true})
                QTest::addRow("%s %s%s", mode, button, hover ? " hovered" : "") << dark << button << hover;
        }
    }
}

void TestWindowLooks::windowButtonsReadOnTheBar()
{
    QFETCH(bool, dark);
    QFETCH(QString, button);
    QFETCH(bool, hover);
    ShownShell shown(dark);
    // The window must be exposed before the mouse moves, because hover is only tracked on a shown
    // window. QTRY_COMPARE then polls underMouse until it matches, so the grab below sees the
    // hovered painting.
    QVERIFY(QTest::qWaitForWindowExposed(shown.shell.get()));
    auto *widget = shown.shell->findChild<QPushButton *>(button);
    if (hover)
        QTest::mouseMove(widget, widget->rect().center());
    QTRY_COMPARE(widget->underMouse(), hover);

    const QImage image = shown.buttonImage(button.toLatin1().constData());
    // Inside the rounded corners: the bar, or the button's hover background.
    const QColor background = image.pixelColor(4, 4);
    // A hovered close button expects a fixed colour rather than a token, other hovered buttons
    // accent.subtle, and an unhovered button the bar's bg.surface. Colours are compared by name,
    // which is lower-case #rrggbb, so only RGB counts.
    const QColor expectedBackground(hover ? (button == QLatin1String("toolkitui_closeBtn")
                                                 ? QStringLiteral("#E81123")
                                                 : DesignTokens::value(QStringLiteral("accent.subtle"), dark))
                                          : DesignTokens::value(QStringLiteral("bg.surface"), dark));
    QCOMPARE(background.name(), expectedBackground.name());

    // A 14×14 square centred on the button. For a 46×32 image it starts at (23 − 7, 16 − 7) = (16,
    // 9) and covers x 16..29 and y 9..22. Its ink must reach 4.5:1 against the background.
    const QRect glyphArea(image.width() / 2 - 7, image.height() / 2 - 7, 14, 14);
    const InkContrast ink = inkContrast(image, glyphArea, background);
    QVERIFY2(
        ink.ratio >= 4.5,
        qPrintable(
            QStringLiteral("glyph %1 on %2: %3:1").arg(ink.ink.name(), background.name()).arg(ink.ratio, 0, 'f', 2)));
    // Only the hovered close button pins its glyph to white; in every other row any ink with
    // enough contrast passes.
    if (hover && button == QLatin1String("toolkitui_closeBtn"))
        QCOMPARE(ink.ink.name(), QStringLiteral("#ffffff"));
}

// The normal image is taken first, and after maximising the button must look different and have a
// different tooltip. After showNormal its image must equal the first one exactly, so the glyph
// change is fully undone.
void TestWindowLooks::maximisedWindowShowsTheRestoreGlyph()
{
    ShownShell shown(false);
    QVERIFY(QTest::qWaitForWindowExposed(shown.shell.get()));
    auto *maximize = shown.shell->findChild<QPushButton *>(QStringLiteral("toolkitui_maxBtn"));
    const QImage normal = shown.buttonImage("toolkitui_maxBtn");
    QCOMPARE(maximize->toolTip(), QStringLiteral("最大化"));

    shown.shell->showMaximized();
    QTRY_VERIFY(shown.shell->isMaximized());
    const QImage maximised = shown.buttonImage("toolkitui_maxBtn");
    QVERIFY(maximised != normal);
    QCOMPARE(maximize->toolTip(), QStringLiteral("还原"));
    // Two frames: the restore glyph has ink where the maximise square has none (its back frame
    // reaches the top edge right of the front one, and the front one's top lies lower).
    const QRect area(maximised.width() / 2 - 7, maximised.height() / 2 - 7, 14, 14);
    // The button isn't hovered, so the pixel inside the corner is the bar's colour and serves as
    // the contrast reference.
    const QColor bar = maximised.pixelColor(4, 4);
    QVERIFY(inkContrast(maximised, area, bar).ratio >= 4.5);

    shown.shell->showNormal();
    QTRY_VERIFY(!shown.shell->isMaximized());
    QCOMPARE(shown.buttonImage("toolkitui_maxBtn"), normal);
    QCOMPARE(maximize->toolTip(), QStringLiteral("最大化"));
}

void TestWindowLooks::titleIsPlainText()
{
    ShownShell shown(false);
    auto *bar = shown.shell->findChild<TitleBar *>(QStringLiteral("toolkitui_titleBar"));
    auto *label = shown.shell->findChild<QLabel *>(QStringLiteral("toolkitui_titleLabel"));
    // Read as markup these tags would show nothing at all.
    bar->setTitle(QStringLiteral("<i></i>"));
    QVERIFY(QTest::qWaitForWindowExposed(shown.shell.get()));
    const QImage image = bar->grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
    const QColor background(DesignTokens::value(QStringLiteral("bg.surface"), false));
    // The contrast sample is the whole label area minus its bottom two rows; text that reaches 3:1
    // shows the tags were drawn as characters.
    QVERIFY(inkContrast(image, image.rect().adjusted(0, 0, 0, -2), background).ratio > 3.0);
    // The size hint must be wider than "<i>" alone, which the whole seven-character title is when
    // laid out as plain text.
    QVERIFY(label->sizeHint().width() > label->fontMetrics().horizontalAdvance(QStringLiteral("<i>")));
}

// Both widgets are mapped into shell coordinates, so the sidebar title's top must equal the bar's
// top plus its height. The drawer is opened only after the shell is exposed, and the check waits
// until the title is visible.
void TestWindowLooks::drawerTitleShowsBelowTheBar()
{
    ShownShell shown(false);
    QVERIFY(QTest::qWaitForWindowExposed(shown.shell.get()));
    shown.shell->initDrawer();
    shown.shell->setDrawerOpen(true);
    auto *bar = shown.shell->findChild<QWidget *>(QStringLiteral("toolkitui_titleBar"));
    auto *title = shown.shell->findChild<QWidget *>(QStringLiteral("toolkitui_sidebarTitle"));
    QTRY_VERIFY(title->isVisible());
    const int barBottom = bar->mapTo(shown.shell.get(), QPoint(0, bar->height())).y();
    QCOMPARE(title->mapTo(shown.shell.get(), QPoint(0, 0)).y(), barBottom);
}

void TestWindowLooks::comboShowsItsArrow_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addRow("light") << false;
    QTest::addRow("dark") << true;
}

// Builds a standalone ChoiceViewCombo in a host widget and finds its inner QComboBox by object
// name. The arrow rectangle comes from the combo's own style, given a freshly set-up non-editable
// option with all subcontrols, so it matches where the style paints the arrow. An empty rectangle
// would mean the style leaves no arrow area.
void TestWindowLooks::comboShowsItsArrow()
{
    QFETCH(bool, dark);
    ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
    QWidget host;
    auto *box = new QVBoxLayout(&host);
    auto *view = new ChoiceViewCombo(&host);
    view->addItem(QStringLiteral("正常(normal)"), QStringLiteral("normal"));
    box->addWidget(view);
    host.resize(240, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    auto *combo = view->findChild<QComboBox *>(QStringLiteral("choiceViewCombo"));
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.subControls = QStyle::SC_All;
    const QRect arrow = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
    QVERIFY(!arrow.isEmpty());
    const QImage image = combo->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor field(DesignTokens::value(QStringLiteral("bg.input"), dark));
    // The pixel 4 px left of the arrow and 4 px down must be the bg.input field colour, so the
    // field is painted there and can serve as the contrast reference.
    QCOMPARE(image.pixelColor(arrow.left() - 4, 4).name(), field.name());
    // A graphic that carries meaning needs 3:1 against what lies around it.
    const InkContrast ink = inkContrast(image, arrow.adjusted(2, 2, -2, -2), field);
    QVERIFY2(
        ink.ratio >= 3.0,
        qPrintable(QStringLiteral("arrow %1 on %2: %3:1").arg(ink.ink.name(), field.name()).arg(ink.ratio, 0, 'f', 2)));
}

void TestWindowLooks::comboPopUpRowsHaveTheChoiceHeight()
{
    // Set explicitly because the last comboShowsItsArrow row leaves the shared mode on Dark.
    ThemeManager::instance()->setThemeMode(ThemeManager::Light);
    QWidget host;
    auto *box = new QVBoxLayout(&host);
    auto *view = new ChoiceViewCombo(&host);
    for (const char *text : {"关闭思考(close)", "轻量(low)", "正常(normal)", "最强(max)"})
        view->addItem(QString::fromUtf8(text), QString::fromUtf8(text));
    box->addWidget(view);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    auto *combo = view->findChild<QComboBox *>(QStringLiteral("choiceViewCombo"));
    combo->showPopup();
    QAbstractItemView *popUp = combo->view();
    // showPopup may show the list after a delay, so visibility is polled before the row rectangles
    // are read.
    QTRY_VERIFY(popUp->isVisible());
    for (int row = 0; row < combo->count(); ++row) {
        const int height = popUp->visualRect(combo->model()->index(row, 0)).height();
        // Each of the four rows' visual rectangles must be at least 36 px tall; the message names
        // the failing row and its height.
        QVERIFY2(height >= 36, qPrintable(QStringLiteral("row %1 is %2 px").arg(row).arg(height)));
    }
    // The popup is closed before the host, and with it the combo, is destroyed at the end of the
    // scope.
    combo->hidePopup();
}

QM_TEST_MAIN(TestWindowLooks)
#include "tst_windowlooks.moc"
