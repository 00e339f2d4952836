/*
 * Exercises StartupSplash: its window setup, where it is placed for a given available screen area,
 * what it paints, how finish() fades it out no earlier than a minimum time on screen, and the
 * process-wide default options. ClockedSplash replaces the time since showing with a number the
 * test sets, so the finish cases choose between fading at once and waiting, without real delays.
 * The pixel cases grab the shown splash into an ARGB32 image and look for option colours inside
 * fixed rectangles of the 420 by 260 card. cleanup() restores the default options after each case,
 * so a case that changes them cannot leak into the next.
 */
#include "tests/support/TestMain.h"
#include "tests/toolkitui/MouseHelpers.h"
#include "toolkitui/StartupSplash.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>

using namespace ToolkitUI;
using ToolkitTest::sendMouse;

namespace {

// A splash whose time on screen the test decides.
class ClockedSplash : public StartupSplash
{
public:
    using StartupSplash::StartupSplash;
    // Set after showCentered() and before finish(), since finish() is what reads it.
    qint64 elapsedMs = 0;

protected:
    qint64 elapsedSinceShown() const override { return elapsedMs; }
};

// Every case gets the same title; only the monogram text and the logo vary.
SplashOptions optionsWith(const QString &logoText, const QPixmap &logo = QPixmap())
{
    SplashOptions options;
    options.title = QStringLiteral("岚舟");
    options.logoText = logoText;
    options.logo = logo;
    return options;
}

// Matches when the summed absolute difference of red, green and blue is below the tolerance. For
// example, a pixel off by 10 in each channel scores 30 and matches at the default 40. Alpha is
// ignored, and an empty area never matches.
bool hasColourIn(const QImage &image, const QRect &area, const QColor &colour, int tolerance = 40)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) <
                tolerance)
                return true;
        }
    }
    return false;
}

// Finds the fade animation among the splash's children; null means none has started yet or it has
// already deleted itself.
QPropertyAnimation *fade(const QWidget &splash)
{
    return splash.findChild<QPropertyAnimation *>();
}

} // namespace

class TestStartupSplash : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { StartupSplash::resetDefaultOptions(); }

    void construction();
    void geometryForScreen_data();
    void geometryForScreen();
    void showCenteredPlacesTheCard();
    void paintsCardWithMonogramTitleAndStatus();
    void paintsOnlyCircleWithoutLogoOrMonogram();
    void paintsLogoClippedToCircle();
    void finishLateFadesAtOnceAndCloses();
    void finishEarlyWaitsForTheMinimumTime();
    void onlyTheFirstFinishCounts();
    void finishBeforeShowingTreatsTheTimeAsPast();
    void clicksAreSwallowed();
    void defaultOptions();
};

void TestStartupSplash::construction()
{
    StartupSplash splash(optionsWith(QStringLiteral("岚")));
    QCOMPARE(splash.objectName(), QStringLiteral("startupSplash"));
    QCOMPARE(splash.windowTitle(), QStringLiteral("岚舟"));
    QVERIFY(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(splash.windowType(), Qt::SplashScreen);
    // The test owns each splash on the stack, so closing must not delete it.
    QVERIFY(!splash.testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(splash.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(!splash.isFinishing());
}

void TestStartupSplash::geometryForScreen_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QRect>("geometry");
    // Up to 600 wide the splash is compact and covers the whole available area; beyond that it is
    // a 420 by 260 card centred in the area.
    QTest::addRow("600 wide: whole area") << QRect(0, 0, 600, 900) << true << QRect(0, 0, 600, 900);
    // Centring gives (601 - 420) / 2 = 90.5 horizontally, expected as 91, and (900 - 260) / 2 =
    // 320 vertically.
    QTest::addRow("601 wide: card") << QRect(0, 0, 601, 900) << false << QRect(91, 320, 420, 260);
    // The area's offset is added to the centred position: 100 + (1280 - 420) / 2 = 530 and 40 +
    // (720 - 260) / 2 = 270.
    QTest::addRow("offset desktop") << QRect(100, 40, 1280, 720) << false << QRect(530, 270, 420, 260);
    QTest::addRow("no screen fallback") << QRect(0, 0, 800, 600) << false << QRect(190, 170, 420, 260);
    QTest::addRow("offset phone") << QRect(0, 24, 360, 616) << true << QRect(0, 24, 360, 616);
}

void TestStartupSplash::geometryForScreen()
{
    QFETCH(QRect, available);
    QFETCH(bool, compact);
    QFETCH(QRect, geometry);
    QCOMPARE(StartupSplash::isCompactFor(available), compact);
    QCOMPARE(StartupSplash::geometryFor(available), geometry);
}

void TestStartupSplash::showCenteredPlacesTheCard()
{
    StartupSplash splash(optionsWith(QStringLiteral("岚")));
    splash.showCentered();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(splash.isVisible());
    QCOMPARE(splash.isCompact(), available.width() <= 600);
    QCOMPARE(splash.geometry(), StartupSplash::geometryFor(available));
    // Only the card has see-through rounded corners; the compact splash fills its whole area.
    QCOMPARE(splash.testAttribute(Qt::WA_TranslucentBackground), !splash.isCompact());
}

void TestStartupSplash::paintsCardWithMonogramTitleAndStatus()
{
    const SplashOptions options = optionsWith(QStringLiteral("岚"));
    StartupSplash splash(options);
    splash.showCentered();
    // The rectangles below are card coordinates, so this case needs a primary screen wider than
    // 600.
    QVERIFY(!splash.isCompact());
    const QImage image = splash.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(420, 260));

    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);                                    // rounded corner stays clear
    QCOMPARE(image.pixelColor(20, 130), options.background);                   // card body
    // A 4-pixel strip at x 162 to 165 and y 56 to 151: the left edge of a circle whose 96-pixel
    // box is centred on (210, 104).
    QVERIFY(hasColourIn(image, QRect(162, 56, 4, 96), options.mutedColor));    // circle's left side
    QVERIFY(hasColourIn(image, QRect(186, 80, 48, 48), options.titleColor));   // monogram
    QVERIFY(hasColourIn(image, QRect(150, 177, 120, 34), options.titleColor)); // title
    QVERIFY(hasColourIn(image, QRect(150, 217, 120, 20), options.mutedColor)); // status line
    QVERIFY(!hasColourIn(image, QRect(10, 240, 400, 10), options.titleColor)); // nothing below it
}

void TestStartupSplash::paintsOnlyCircleWithoutLogoOrMonogram()
{
    const SplashOptions options = optionsWith(QString());
    StartupSplash splash(options);
    splash.showCentered();
    const QImage image = splash.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The looser tolerance of 60 makes this absence check stricter, because colours merely near
    // the title colour also count as found.
    QVERIFY(!hasColourIn(image, QRect(180, 74, 60, 60), options.titleColor, 60));
    QVERIFY(hasColourIn(image, QRect(162, 56, 4, 96), options.mutedColor));
    QVERIFY(hasColourIn(image, QRect(150, 177, 120, 34), options.titleColor));
}

void TestStartupSplash::paintsLogoClippedToCircle()
{
    QPixmap logo(64, 64);
    logo.fill(QColor(255, 0, 0));
    const SplashOptions options = optionsWith(QStringLiteral("岚"), logo);
    StartupSplash splash(options);
    splash.showCentered();
    const QImage image = splash.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // (210, 104) is the centre of the circle's box, which the logo fills.
    QCOMPARE(image.pixelColor(210, 104), QColor(255, 0, 0));                  // centre of the logo square
    // Two pixels in from the box's top-left corner lies outside the circle, so the clip must leave
    // the card background there.
    QCOMPARE(image.pixelColor(164, 58), options.background);                  // square corner, outside the circle
    QVERIFY(!hasColourIn(image, QRect(186, 80, 48, 48), options.titleColor)); // no monogram over a logo
}

void TestStartupSplash::finishLateFadesAtOnceAndCloses()
{
    ClockedSplash splash(optionsWith(QStringLiteral("岚")));
    splash.showCentered();
    // 500 ms on screen is past the minimum, so finish() starts the fade straight away.
    splash.elapsedMs = 500;
    splash.finish(nullptr);
    QVERIFY(splash.isFinishing());
    QPropertyAnimation *animation = fade(splash);
    QVERIFY(animation);
    QCOMPARE(animation->propertyName(), QByteArray("windowOpacity"));
    QCOMPARE(animation->duration(), 220);
    QCOMPARE(animation->endValue().toDouble(), 0.0);
    // Waits for the 220 ms fade to end and the splash to close.
    QTRY_VERIFY(!splash.isVisible());
    QTRY_VERIFY(!fade(splash)); // the animation deleted itself
}

void TestStartupSplash::finishEarlyWaitsForTheMinimumTime()
{
    ClockedSplash splash(optionsWith(QStringLiteral("岚")));
    splash.showCentered();
    // 120 ms shown leaves 180 ms before the fade may start, which puts the minimum at 300 ms.
    splash.elapsedMs = 120;
    QElapsedTimer sinceFinish;
    sinceFinish.start();
    splash.finish(nullptr);
    // Right after finish() nothing fades yet; the wait runs on a timer.
    QVERIFY(!fade(splash));
    // Either the fade has begun or the splash has already closed, whichever is seen first.
    QTRY_VERIFY(fade(splash) || !splash.isVisible());
    // The remaining 180 ms are a lower bound: a precise timer never fires early.
    QVERIFY2(sinceFinish.elapsed() >= 175, qPrintable(QString::number(sinceFinish.elapsed())));
    QTRY_VERIFY(!splash.isVisible());
}

void TestStartupSplash::onlyTheFirstFinishCounts()
{
    QWidget mainWindow;
    QWidget other;
    mainWindow.show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));

    ClockedSplash splash(optionsWith(QStringLiteral("岚")));
    splash.showCentered();
    splash.elapsedMs = 1000;
    splash.finish(&mainWindow);
    // A finishing splash activates the window passed to finish().
    QTRY_COMPARE(QApplication::activeWindow(), &mainWindow);
    QPropertyAnimation *first = fade(splash);
    QVERIFY(first);

    other.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &other);
    // A second finish() must neither reactivate the main window nor start a second fade.
    splash.finish(&mainWindow);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeWindow(), &other);
    QCOMPARE(splash.findChildren<QPropertyAnimation *>().size(), 1);
}

void TestStartupSplash::finishBeforeShowingTreatsTheTimeAsPast()
{
    StartupSplash splash(optionsWith(QStringLiteral("岚")));
    // The splash was never shown, so the minimum time counts as already spent and finish() acts at
    // once.
    splash.finish(nullptr);
    QVERIFY(splash.isFinishing());
    // Hidden, so there is nothing to fade; nothing waits on a timer that never started either.
    QVERIFY(!fade(splash));
    QVERIFY(!splash.isVisible());
}

void TestStartupSplash::clicksAreSwallowed()
{
    StartupSplash splash(optionsWith(QStringLiteral("岚")));
    splash.showCentered();
    // A press and then a release inside the card are both handled without closing the splash.
    QVERIFY(sendMouse(&splash, QEvent::MouseButtonPress, QPoint(200, 100), Qt::LeftButton, Qt::LeftButton));
    QVERIFY(sendMouse(&splash, QEvent::MouseButtonRelease, QPoint(200, 100), Qt::LeftButton, Qt::NoButton));
    QVERIFY(splash.isVisible());
}

void TestStartupSplash::defaultOptions()
{
    // With no defaults set there is no logo, and both appIcon() and logoPixmap() are null.
    QVERIFY(StartupSplash::defaultOptions().logo.isNull());
    QCOMPARE(StartupSplash::defaultOptions().background, QColor(14, 18, 32));
    QCOMPARE(StartupSplash::defaultOptions().titleColor, QColor(235, 239, 245));
    QCOMPARE(StartupSplash::defaultOptions().mutedColor, QColor(150, 162, 180));
    QCOMPARE(StartupSplash::defaultOptions().borderColor, QColor(40, 52, 72));
    QVERIFY(StartupSplash::appIcon().isNull());
    QVERIFY(StartupSplash::logoPixmap(48).isNull());

    QPixmap logo(200, 100);
    logo.fill(Qt::blue);
    SplashOptions options = optionsWith(QStringLiteral("岚"), logo);
    options.background = QColor(1, 2, 3);
    StartupSplash::setDefaultOptions(options);
    QCOMPARE(StartupSplash::defaultOptions().title, QStringLiteral("岚舟"));
    QCOMPARE(StartupSplash::defaultOptions().background, QColor(1, 2, 3));
    QVERIFY(!StartupSplash::appIcon().isNull());
    // A 200 by 100 logo requested at 50 keeps its 2:1 ratio as 50 by 25; a size of 0 returns it
    // unscaled.
    QCOMPARE(StartupSplash::logoPixmap(50).size(), QSize(50, 25));
    QCOMPARE(StartupSplash::logoPixmap(0).size(), QSize(200, 100));

    // Resetting brings back the empty title and the built-in colours.
    StartupSplash::resetDefaultOptions();
    QVERIFY(StartupSplash::defaultOptions().title.isEmpty());
    QCOMPARE(StartupSplash::defaultOptions().background, QColor(14, 18, 32));
}

QM_TEST_MAIN(TestStartupSplash)
#include "tst_startupsplash.moc"
