/*
 * Renders the login page inside an AppShell, and the register and appeal dialogs, in light and
 * dark theme modes. Each grab is saved as a PNG under QM_ARTEFACT_DIR, and the login grabs are
 * sampled against design-token colours. The theme manager is initialized once in initTestCase.
 * Each data row then sets its mode before it builds a ServiceFixture and the widgets. Sample
 * points are mapped from each child widget into shell coordinates, because the image is a grab of
 * the whole shell and not of the page alone.
 */
#include "tests/support/TestMain.h"
#include "tests/ui/ServiceFixture.h"
#include "toolkitui/AppShell.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"
#include "ui/login/AppealDialog.h"
#include "ui/login/LoginWidget.h"
#include "ui/login/RegisterDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace DesignTokens = ToolkitUI::DesignTokens;
using ToolkitUI::ThemeManager;

namespace {

// Reads the named token's value for the chosen mode and parses it as a QColor.
QColor token(const char *name, bool dark)
{
    return QColor(DesignTokens::value(QString::fromLatin1(name), dark));
}

// Compares red, green and blue only, each within the tolerance, and ignores alpha. For example,
// #202020 and #232120 match at the default 3, because their largest channel difference is 3.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Uses near() with the default tolerance so that a failure prints both colours by name. The actual
// argument appears twice in the expansion, once in the check and once in the message.
#define QM_COMPARE_COLOUR(actual, expected)                                                                            \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 != %2").arg(actual.name(), expected.name())))

// Creates the directory before it returns the path, so that a later image.save has somewhere to
// write. mkpath also succeeds when the directory already exists.
QString artefactPath(const QString &name)
{
    const QString dir = QStringLiteral(QM_ARTEFACT_DIR);
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// True when some pixel of the widget's area differs clearly from the background: the text is drawn.
bool hasInk(const QImage &image, const QRect &area, const QColor &background)
{
    // right() and bottom() are the last pixels inside a QRect, so the inclusive bounds cover the
    // area exactly. The tolerance of 40 lets faint antialiasing count as background. The scan
    // stops at the first clearly different pixel.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (!near(image.pixelColor(x, y), background, 40))
                return true;
        }
    }
    return false;
}

} // namespace

// Screenshots of the login page and its dialogs in both modes, kept as artefacts, with the
// colours that the roles give checked against the design tokens.
class TestLoginScreenshot : public QObject
{
    Q_OBJECT

private:
    // Created once with the test object as parent, and shared by every row's fixture.
    Logger *m_logger = nullptr;

private slots:
    void initTestCase()
    {
        m_logger = new Logger(this);
        // Runs once, before any row calls setThemeMode.
        ThemeManager::instance()->initialize(qApp);
    }

    // Four rows cover each mode with and without the status message on screen.
    void loginPage_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("withError");
        QTest::addRow("light") << false << false;
        QTest::addRow("dark") << true << false;
        QTest::addRow("light, error") << false << true;
        QTest::addRow("dark, error") << true << true;
    }

    void loginPage()
    {
        QFETCH(bool, dark);
        QFETCH(bool, withError);
        // The mode is set before the fixture, shell and page exist for this row.
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
        // f is declared before shell, so the shell and the page it holds are destroyed before the
        // logger, settings and client that the page was given.
        ServiceFixture f(m_logger);

        ToolkitUI::AppShellOptions options;
        options.initialSize = QSize(960, 640);
        ToolkitUI::AppShell shell(options);
        shell.setWindowTitle(QStringLiteral("岚舟"));
        auto *page = new LoginWidget(f.logger, &f.settings, f.client.get());
        shell.addPage(page);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        auto *status = page->findChild<QLabel *>(QStringLiteral("m_statusLabel"));
        // A user name with an empty password fails the form check. That shows the status label
        // without sending a request, which is the same case as the "password empty" validation
        // row.
        if (withError) {
            page->findChild<QLineEdit *>(QStringLiteral("m_usernameEdit"))->setText(QStringLiteral("demo"));
            page->findChild<QPushButton *>(QStringLiteral("m_loginButton"))->click();
            QVERIFY(status->isVisible());
        }
        // Lets pending events run so that layout and painting are done before the font check and
        // the grab.
        QCoreApplication::processEvents();

        auto *title = page->findChild<QLabel *>(QStringLiteral("m_welcomeTitle"));
        // QFontInfo reports the family actually used. A fallback font therefore fails the check
        // even when the requested family is listed.
        const QString resolved = QFontInfo(title->font()).family();
        QVERIFY2(DesignTokens::uiFontFamilies().contains(resolved), qPrintable(resolved));

        const QImage image = shell.grab().toImage();
        // For example, dark with an error gives "login-error-dark.png", and light without one
        // gives "login-light.png".
        const QString name = QStringLiteral("login%1-%2.png").arg(withError ? "-error" : "", dark ? "dark" : "light");
        QVERIFY2(image.save(artefactPath(name)), qPrintable(name));

        const QWidget *card = page->findChild<QWidget *>(QStringLiteral("m_loginCard"));
        // The first sample is 12 px in from the page's bottom-left corner, outside the centred
        // card, and must be the window background. The second is 8 px inside the card's left edge
        // at half its height, and must be the surface colour.
        QM_COMPARE_COLOUR(image.pixelColor(page->mapTo(&shell, QPoint(12, page->height() - 12))),
                          token("bg.window", dark));
        QM_COMPARE_COLOUR(image.pixelColor(card->mapTo(&shell, QPoint(8, card->height() / 2))),
                          token("bg.surface", dark));
        const QRect titleArea(title->mapTo(&shell, QPoint(0, 0)), title->size());
        QVERIFY(hasInk(image, titleArea, token("bg.surface", dark)));
        if (withError) {
            const QRect statusArea(status->mapTo(&shell, QPoint(0, 0)), status->size());
            bool danger = false;
            // Both loop conditions test !danger, so the scan ends at the first pixel within 24 of
            // the danger token.
            for (int y = statusArea.top(); y <= statusArea.bottom() && !danger; ++y) {
                for (int x = statusArea.left(); x <= statusArea.right() && !danger; ++x)
                    danger = near(image.pixelColor(x, y), token("danger", dark), 24);
            }
            QVERIFY2(danger, "the status text is drawn in the danger colour");
        }
    }

    void dialogs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }

    // Dialog grabs are only saved; no colours are compared for them.
    void dialogs()
    {
        QFETCH(bool, dark);
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
        ServiceFixture f(m_logger);
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");

        RegisterDialog registration(f.client.get());
        // The agreement box is ticked and a phone number is filled in before show, so the saved
        // grab shows a filled-in form.
        registration.findChild<QCheckBox *>(QStringLiteral("agreeCheck"))->setChecked(true);
        registration.findChild<QLineEdit *>(QStringLiteral("phoneEdit"))->setText(QStringLiteral("13800008000"));
        registration.show();
        QVERIFY(QTest::qWaitForWindowExposed(&registration));
        QVERIFY(registration.grab().save(artefactPath(QStringLiteral("register-%1.png").arg(mode))));

        AppealDialog appeal(f.client.get());
        appeal.show();
        QVERIFY(QTest::qWaitForWindowExposed(&appeal));
        QVERIFY(appeal.grab().save(artefactPath(QStringLiteral("appeal-%1.png").arg(mode))));
    }
};

QM_TEST_MAIN(TestLoginScreenshot)
#include "tst_loginscreenshot.moc"
