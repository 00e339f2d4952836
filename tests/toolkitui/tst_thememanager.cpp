/*
 * Drives the shared ThemeManager through its lifecycle in order. The steps are setting a mode
 * before initialize(), initialize() itself and the first applyStyleSheet(), followed by mode
 * changes, missing, application and extra sheets, token overrides and CSS variables. Each
 * installed sheet is compared with DesignTokens applied, for the current mode, to the concatenated
 * sheet files with a newline after each. The cases inherit the mode and sheet paths left by
 * earlier ones, so reordering them or running one alone changes what they see. m_dir holds the
 * temporary sheet files that the later cases write and point the manager at.
 */
#include "tests/support/FileBytes.h"
#include "tests/support/TestMain.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"

#include <QFile>
#include <QFont>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>

using namespace ToolkitUI;

namespace {
// Returns an empty string when the resource cannot be opened, which then fails the contains()
// checks that use it.
QString readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QString baseSheet()
{
    return readResource(QStringLiteral(":/toolkitui/styles/base.qss"));
}

QString roleSheet()
{
    return readResource(QStringLiteral(":/toolkitui/styles/components.qss"));
}
} // namespace

// The manager is a process-wide single object: the cases run in order and build on each other.
class TestThemeManager : public QObject
{
    Q_OBJECT
private slots:
    void setModeBeforeInitializeEmitsButInstallsNothing();
    void initializePreparesTheApplicationWithoutASheet();
    void firstApplicationUsesTheStoredMode();
    void installedTextIsBothSheetsWithTokensFilledIn();
    void themeChangedOnEveryCall();
    void missingBaseSheetIsReportedAndLeftOut();
    void applicationAndExtraSheetsFollowInOrder();
    void tokenOverridesReapplyWithoutSignal();
    void cssVariablesFollowTheMode();

private:
    QTemporaryDir m_dir;
};

void TestThemeManager::setModeBeforeInitializeEmitsButInstallsNothing()
{
    ThemeManager *manager = ThemeManager::instance();
    QCOMPARE(manager, ThemeManager::instance());
    // The first case must see the untouched singleton, which starts in light mode.
    QCOMPARE(manager->themeMode(), ThemeManager::Light);
    QSignalSpy spy(manager, &ThemeManager::themeChanged);
    manager->setThemeMode(ThemeManager::Dark);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).value<ThemeManager::ThemeMode>(), ThemeManager::Dark);
    QVERIFY(manager->isDark());
    // Before initialize(), a mode change is announced but no sheet is installed.
    QVERIFY(qApp->styleSheet().isEmpty());
}

void TestThemeManager::initializePreparesTheApplicationWithoutASheet()
{
    ThemeManager::instance()->initialize(qApp);
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    QCOMPARE(QApplication::font().families(), DesignTokens::uiFontFamilies());
    // initialize() sets the style and font but installs no sheet until applyStyleSheet() runs.
    QVERIFY(qApp->styleSheet().isEmpty());
    for (const char *path : {":/toolkitui/styles/base.qss", ":/toolkitui/styles/components.qss",
                             ":/toolkitui/icons/checkbox_check.png", ":/toolkitui/icons/checkbox_indeterminate.png"})
        QVERIFY2(QFile::exists(QString::fromLatin1(path)), path);
    QVERIFY(baseSheet().contains(QStringLiteral("toolkitui_titleBar")));
    QVERIFY(roleSheet().contains(QStringLiteral("role=\"card\"")));
    QImage check(QStringLiteral(":/toolkitui/icons/checkbox_check.png"));
    QCOMPARE(check.size(), QSize(18, 18));
}

void TestThemeManager::firstApplicationUsesTheStoredMode()
{
    // The mode is still dark from the first case, so the first sheet carries the dark value and
    // not the one the light sheet has.
    ThemeManager::instance()->applyStyleSheet();
    const QString sheet = qApp->styleSheet();
    QVERIFY(sheet.contains(QStringLiteral("#252526")));
    QVERIFY(!sheet.contains(QStringLiteral("#F3F3F3")));
}

void TestThemeManager::installedTextIsBothSheetsWithTokensFilledIn()
{
    for (const bool dark : {false, true}) {
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
        const QString sheet = qApp->styleSheet();
        // The installed text is the base sheet and then the role sheet, each followed by a
        // newline, with tokens filled in for the mode.
        QCOMPARE(sheet, DesignTokens::applyToStyleSheet(baseSheet() + "\n" + roleSheet() + "\n", dark));
        QVERIFY(sheet.endsWith(QLatin1Char('\n')));
        for (const QString &name : DesignTokens::sortedNames())
            QVERIFY2(!sheet.contains(QLatin1Char('@') + name), qPrintable(name));
        QVERIFY(sheet.contains(DesignTokens::value(QStringLiteral("bg.window"), dark)));
    }
}

void TestThemeManager::themeChangedOnEveryCall()
{
    ThemeManager *manager = ThemeManager::instance();
    QSignalSpy spy(manager, &ThemeManager::themeChanged);
    manager->setThemeMode(ThemeManager::Dark);
    // Setting the mode it already has still emits.
    manager->setThemeMode(ThemeManager::Dark);
    manager->toggleTheme();
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy.at(0).at(0).value<ThemeManager::ThemeMode>(), ThemeManager::Dark);
    QCOMPARE(spy.at(1).at(0).value<ThemeManager::ThemeMode>(), ThemeManager::Dark);
    QCOMPARE(spy.at(2).at(0).value<ThemeManager::ThemeMode>(), ThemeManager::Light);

    // An out-of-range mode is stored and announced as is, and styled as light.
    const auto odd = static_cast<ThemeManager::ThemeMode>(5);
    manager->setThemeMode(odd);
    QCOMPARE(spy.size(), 4);
    QCOMPARE(int(spy.at(3).at(0).value<ThemeManager::ThemeMode>()), 5);
    QVERIFY(!manager->isDark());
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("#F3F3F3")));
    // Toggling from the out-of-range mode lands on Light, not Dark.
    manager->toggleTheme();
    QCOMPARE(manager->themeMode(), ThemeManager::Light);
}

void TestThemeManager::missingBaseSheetIsReportedAndLeftOut()
{
    ThemeManager *manager = ThemeManager::instance();
    const QString missing = m_dir.filePath(QStringLiteral("missing.qss"));
    // The empty first path keeps the default light base sheet; only the dark one points at a
    // missing file.
    manager->setBaseStyleSheets(QString(), missing);

    // The warning must match exactly, with the missing path appended.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[toolkitui] style sheet not found: ") + missing));
    manager->setThemeMode(ThemeManager::Dark);
    // The missing base sheet is left out entirely, so only the role sheet and its newline remain.
    QCOMPARE(qApp->styleSheet(), DesignTokens::applyToStyleSheet(roleSheet() + "\n", true));

    // From here on, any not-found warning fails the case, because light mode must find its default
    // base sheet.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("style sheet not found")));
    manager->setThemeMode(ThemeManager::Light);
    QCOMPARE(qApp->styleSheet(), DesignTokens::applyToStyleSheet(baseSheet() + "\n" + roleSheet() + "\n", false));
    // Empty paths restore the defaults for both modes, for the cases that follow.
    manager->setBaseStyleSheets(QString(), QString());
}

void TestThemeManager::applicationAndExtraSheetsFollowInOrder()
{
    ThemeManager *manager = ThemeManager::instance();
    const QString appLight = m_dir.filePath(QStringLiteral("app-light.qss"));
    const QString appDark = m_dir.filePath(QStringLiteral("app-dark.qss"));
    const QString extra = m_dir.filePath(QStringLiteral("extra.qss"));
    QVERIFY(TestSupport::writeFile(appLight, "QLabel#appLight { color: @accent; }"));
    QVERIFY(TestSupport::writeFile(appDark, "QLabel#appDark { color: @accent; }"));
    QVERIFY(TestSupport::writeFile(extra, "QLabel#extra { color: @danger; }"));

    manager->setAppStyleSheets(appLight, appDark);
    // Adding the same extra sheet twice lists it once, and adding alone does not reinstall the
    // sheet.
    manager->addStyleSheet(extra);
    manager->addStyleSheet(extra);
    QVERIFY(!qApp->styleSheet().contains(QStringLiteral("#extra")));

    manager->setThemeMode(ThemeManager::Light);
    // Reapplying puts the mode's application sheet after the two toolkit sheets and the extra
    // sheet last.
    QCOMPARE(manager->styleSheetPaths(),
             (QStringList{":/toolkitui/styles/base.qss", ":/toolkitui/styles/components.qss", appLight, extra}));
    QVERIFY(qApp->styleSheet().endsWith(
        QStringLiteral("QLabel#appLight { color: #2368B0; }\nQLabel#extra { color: #C0392B; }\n")));

    manager->setThemeMode(ThemeManager::Dark);
    // Switching to dark swaps only the application sheet in third place.
    QCOMPARE(manager->styleSheetPaths().at(2), appDark);
    QVERIFY(qApp->styleSheet().endsWith(
        QStringLiteral("QLabel#appDark { color: #64A6E8; }\nQLabel#extra { color: #E57368; }\n")));

    manager->setAppStyleSheets(QString(), QString());
    manager->setThemeMode(ThemeManager::Light);
    // With no application sheets, only base, components and the extra sheet remain.
    QCOMPARE(manager->styleSheetPaths().size(), 3);
}

void TestThemeManager::tokenOverridesReapplyWithoutSignal()
{
    ThemeManager *manager = ThemeManager::instance();
    manager->setThemeMode(ThemeManager::Light);
    QSignalSpy spy(manager, &ThemeManager::themeChanged);
    // Each override pairs a light value with a dark value; light mode installs the first.
    manager->setTokenOverrides({{QStringLiteral("bg.window"), {QStringLiteral("#123456"), QStringLiteral("#654321")}}});
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("#123456")));
    // Clearing the overrides reinstalls the sheet with the built-in token values.
    manager->clearTokenOverrides();
    QVERIFY(!qApp->styleSheet().contains(QStringLiteral("#123456")));
    QVERIFY(qApp->styleSheet().contains(QStringLiteral("#F3F3F3")));
    // Overrides reinstall the sheet without announcing a theme change.
    QCOMPARE(spy.size(), 0);
}

void TestThemeManager::cssVariablesFollowTheMode()
{
    ThemeManager *manager = ThemeManager::instance();
    manager->setThemeMode(ThemeManager::Dark);
    // cssVariables() returns the variables for the current mode.
    QCOMPARE(manager->cssVariables(), DesignTokens::cssVariables(true));
    manager->setThemeMode(ThemeManager::Light);
    QCOMPARE(manager->cssVariables(), DesignTokens::cssVariables(false));
}

QM_TEST_MAIN(TestThemeManager)
#include "tst_thememanager.moc"
