/*
 * Checks that the registered resources yield the window icon and the splash logo at their expected
 * sizes, and that the splash scales the logo when asked.
 */
#include "resources/AppResources.h"
#include "tests/support/TestMain.h"
#include "toolkitui/StartupSplash.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

using namespace ToolkitUI;

// The application icons that the window and the splash show.
class TestAppIcons : public QObject
{
    Q_OBJECT
private slots:
    void iconsLoadAfterRegistration();
};

void TestAppIcons::iconsLoadAfterRegistration()
{
    // Called twice to check that a repeated registration leaves the resources usable.
    initAppResources();
    initAppResources();
    const QIcon windowIcon(QStringLiteral(":/Quillmarsh.ico"));
    QVERIFY(!windowIcon.isNull());
    QVERIFY(!windowIcon.pixmap(QSize(32, 32)).isNull());
    const QImage ico(QStringLiteral(":/Quillmarsh.ico"));
    QCOMPARE(ico.size(), QSize(48, 48));

    const QPixmap logo(QStringLiteral(":/icons/app_icon.png"));
    QCOMPARE(logo.size(), QSize(128, 128));
    SplashOptions options;
    options.logo = logo;
    StartupSplash::setDefaultOptions(options);
    QVERIFY(!StartupSplash::appIcon().isNull());
    QCOMPARE(StartupSplash::logoPixmap(64).size(), QSize(64, 64));
    // Restores the splash defaults so later tests do not see this logo.
    StartupSplash::resetDefaultOptions();
}

QM_TEST_MAIN(TestAppIcons)
#include "tst_appicons.moc"
