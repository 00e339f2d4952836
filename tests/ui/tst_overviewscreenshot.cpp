/*
 * Renders the overview page once in a light row and once in a dark row and saves screenshots into
 * the artefact folder. It then checks sampled pixels against the design tokens. Each row switches
 * ThemeManager, builds its own AppSettings and ChatManager after deleting their files, adds seven
 * topics, and clicks the second tile to select it. It checks that the title font resolves to a UI
 * font family, grabs the manage tab and compares a plain tile, the selected tile and the window
 * background. It then does the same for the settings tab's log-out button before saving the create
 * tab.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "services/AppSettings.h"
#include "tests/support/TestMain.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"
#include "ui/overview/OverviewWidget.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

using ToolkitUI::ThemeManager;
using ToolkitUI::DesignTokens::value;

namespace {

// Returns the folder given by QM_ARTEFACT_DIR, creating it and any missing parents first; the
// result of mkpath is not checked, so a folder that cannot be made shows up as a failed save
// below.
QString artefactDir()
{
    const QString dir = QStringLiteral(QM_ARTEFACT_DIR);
    QDir().mkpath(dir);
    return dir;
}

// Compares red, green and blue separately within the tolerance and ignores alpha: #101820 and
// #121a1f match at tolerance 2, while #131820 does not.
bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Fails the current test function with both colours as #rrggbb in the message; each argument is
// evaluated twice, so pass plain values without side effects.
#define QM_COMPARE_COLOUR(actual, expected)                                                                            \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 != %2").arg(actual.name(), expected.name())))

} // namespace

// Screenshots of the overview with a few topics in both modes, kept as artefacts, with the tile
// colours checked against the design tokens.
class TestOverviewScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void overviewInBothModes_data();
    void overviewInBothModes();

private:
    void save(QWidget *widget, const QString &name);
};

void TestOverviewScreenshot::initTestCase()
{
    // Theme setup runs once for all rows; each row only switches the mode.
    ThemeManager::instance()->initialize(qApp);
}

void TestOverviewScreenshot::save(QWidget *widget, const QString &name)
{
    const QString path = QDir(artefactDir()).filePath(name);
    QVERIFY2(widget->grab().save(path), qPrintable(path));
}

void TestOverviewScreenshot::overviewInBothModes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addRow("light") << false;
    QTest::addRow("dark") << true;
}

void TestOverviewScreenshot::overviewInBothModes()
{
    QFETCH(bool, dark);
    // The mode is set before the page is built, so the page is created and styled in this row's
    // mode.
    ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);

    Logger logger;
    // A config left by the earlier row or run is deleted before the settings object is made; the
    // dark flag is then set to match the theme mode.
    QFile::remove(AppSettings::configPath());
    AppSettings settings;
    settings.setDarkTheme(dark);
    settings.setAuthName(QStringLiteral("岚舟桌面端"));
    ChatManager chat(&logger);
    // The data file goes before loadData so the seven topics below are not mixed with topics saved
    // by an earlier row.
    QFile::remove(chat.dataFilePath());
    chat.loadData();
    const QStringList titles = {"周末旅行攻略", "Python 学习计划", "论文摘要润色",        "家庭菜谱：红烧肉",
                                "英语口语练习", "产品需求评审",    "读书笔记《人类简史》"};
    for (const QString &title : titles)
        chat.createChatUnit(title);

    OverviewWidget page(&logger, &settings, &chat);
    page.resize(960, 600);
    page.setAccountName(QStringLiteral("demo"));
    page.show();
    // Waits until the page is on screen; refreshTopics then builds the tiles at the final 960 by
    // 600 size.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.refreshTopics();

    auto *tabs = page.findChild<QTabWidget *>(QStringLiteral("m_tabWidget"));
    tabs->setCurrentWidget(page.findChild<QWidget *>(QStringLiteral("m_manageTab")));
    QGroupBox *selected = nullptr;
    // Picks the tile whose first label reads the second title; if several match, the last one
    // wins.
    for (QGroupBox *tile : page.findChildren<QGroupBox *>(QStringLiteral("topicCard"))) {
        if (tile->findChild<QLabel *>()->text() == titles.at(1))
            selected = tile;
    }
    QVERIFY(selected);
    QTest::mouseClick(selected, Qt::LeftButton);
    // Lets the events posted by the click run before the font and pixels are read.
    QCoreApplication::processEvents();

    const QLabel *title = selected->findChild<QLabel *>();
    // QFontInfo reports the family actually matched on this system, not the one asked for, so a
    // font that is not installed fails here.
    const QString family = QFontInfo(title->font()).family();
    QVERIFY2(ToolkitUI::DesignTokens::uiFontFamilies().contains(family), qPrintable(family));

    const QString suffix = dark ? QStringLiteral("dark") : QStringLiteral("light");
    const QImage image = page.grab().toImage();
    QVERIFY(image.save(QDir(artefactDir()).filePath(QStringLiteral("overview-%1.png").arg(suffix))));

    // The first tile found is the unselected sample; the check guards against it being the
    // selected one.
    QGroupBox *plain = page.findChildren<QGroupBox *>(QStringLiteral("topicCard")).constFirst();
    QVERIFY(plain != selected);
    // Samples 6 pixels in from each tile's right edge at half height, mapped into page coordinates
    // to index the grabbed image.
    const QPoint inPlain = plain->mapTo(&page, QPoint(plain->width() - 6, plain->height() / 2));
    const QPoint inSelected = selected->mapTo(&page, QPoint(selected->width() - 6, selected->height() / 2));
    // The point 4 pixels inside the tab widget's bottom-right corner, mapped through global
    // coordinates into the page, must show the window background.
    const QPoint onPage = page.mapFromGlobal(tabs->mapToGlobal(QPoint(tabs->width() - 4, tabs->height() - 4)));
    QM_COMPARE_COLOUR(image.pixelColor(inPlain), QColor(value(QStringLiteral("bg.surface"), dark)));
    QM_COMPARE_COLOUR(image.pixelColor(inSelected), QColor(value(QStringLiteral("accent.subtle"), dark)));
    QM_COMPARE_COLOUR(image.pixelColor(onPage), QColor(value(QStringLiteral("bg.window"), dark)));

    tabs->setCurrentWidget(page.findChild<QWidget *>(QStringLiteral("m_settingsTab")));
    save(&page, QStringLiteral("overview-settings-%1.png").arg(suffix));
    // The roles set while the page is built take effect: the log-out button is an outline on the
    // account group, not a filled button.
    const QImage settingsImage = page.grab().toImage();
    auto *logout = page.findChild<QWidget *>(QStringLiteral("m_stLogoutBtn"));
    // Samples 3 pixels below the button's top edge at its horizontal middle.
    QM_COMPARE_COLOUR(settingsImage.pixelColor(logout->mapTo(&page, QPoint(logout->width() / 2, 3))),
                      QColor(value(QStringLiteral("bg.surface"), dark)));
    page.showCreateTab();
    save(&page, QStringLiteral("overview-create-%1.png").arg(suffix));
}

QM_TEST_MAIN(TestOverviewScreenshot)
#include "tst_overviewscreenshot.moc"
