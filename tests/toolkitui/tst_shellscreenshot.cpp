/*
 * Builds a themed AppShell with a drawer, a filled sidebar and a sample page, and shows it in
 * light and then dark mode. It saves screenshots with the drawer closed and open as artefacts and
 * checks chosen pixels against DesignTokens colours. With the drawer open, the page and card are
 * expected to be darkened by the black overlay at the overlay token's alpha, while the title bar
 * stays unchanged. A further case saves a splash screenshot without checking its pixels.
 */
#include "tests/support/TestMain.h"
#include "toolkitui/AppShell.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/SidebarWidget.h"
#include "toolkitui/StartupSplash.h"
#include "toolkitui/ThemeManager.h"
#include "toolkitui/TitleBar.h"

#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace ToolkitUI;

namespace {

class TestShell : public AppShell
{
public:
    // initDrawer runs before the sidebar is filled. The row callbacks are empty because only the
    // look is checked.
    explicit TestShell(const AppShellOptions &options)
        : AppShell(options)
    {
        titleBar->setTitle(QStringLiteral("岚舟"));
        initDrawer();
        sidebar->setTitle(QStringLiteral("岚舟"));
        sidebar->addItem(QStringLiteral("从这里开始"), [] {});
        sidebar->addSeparator();
        sidebar->addItem(QStringLiteral("话题一：学习计划"), [] {});
        sidebar->addItem(QStringLiteral("话题二：旅行攻略"), [] {});
    }
};

QColor token(const char *name, bool dark)
{
    // The token's string goes straight into QColor, so this helper suits colour tokens only.
    return QColor(DesignTokens::value(QString::fromLatin1(name), dark));
}

// The colour of `base` under the drawer's black overlay with the token's alpha.
QColor dimmed(const QColor &base, bool dark)
{
    // The alphas match the overlay token, rgba(0, 0, 0, 30) and rgba(0, 0, 0, 90). Black over a
    // channel c at alpha a leaves c x (255 - a) / 255 with integer division, so light bg.window
    // channel 243 gives 243 x 225 / 255 = 214.
    const int alpha = dark ? 90 : 30;
    const auto channel = [alpha](int c) { return c * (255 - alpha) / 255; };
    return QColor(channel(base.red()), channel(base.green()), channel(base.blue()));
}

bool near(const QColor &a, const QColor &b, int tolerance = 2)
{
    // A tolerance of 2 per channel absorbs rounding in the blend and in rendering; alpha is not
    // compared.
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// On failure, the message shows both colours by their QColor names.
#define QM_COMPARE_COLOUR(actual, expected)                                                                            \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("%1 != %2").arg(actual.name(), expected.name())))

QString artefactDir()
{
    // QStringLiteral needs QM_ARTEFACT_DIR to expand to a string literal. mkpath creates the
    // directory when it is missing, so the saves below can succeed.
    const QString dir = QStringLiteral(QM_ARTEFACT_DIR);
    QDir().mkpath(dir);
    return dir;
}

} // namespace

// Screenshots of the themed shell, kept as artefacts, with pixels checked against the tokens.
class TestShellScreenshot : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shellInBothModes_data();
    void shellInBothModes();
    void splashScreenshot();
};

void TestShellScreenshot::initTestCase()
{
    // Initialised once for all rows; each row then sets its mode before its shell is built.
    ThemeManager::instance()->initialize(qApp);
}

void TestShellScreenshot::shellInBothModes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addRow("light") << false;
    QTest::addRow("dark") << true;
}

void TestShellScreenshot::shellInBothModes()
{
    QFETCH(bool, dark);
    ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);

    AppShellOptions options;
    options.initialSize = QSize(800, 560);
    options.minimumSize = QSize(640, 480);
    options.showDrawerToggle = true;
    TestShell shell(options);

    auto *page = new QWidget;
    page->setProperty("role", QStringLiteral("page"));
    auto *pageBox = new QVBoxLayout(page);
    pageBox->setContentsMargins(24, 16, 24, 16);
    auto *title = new QLabel(QStringLiteral("话题概览"), page);
    title->setProperty("role", QStringLiteral("pageTitle"));
    pageBox->addWidget(title);
    auto *card = new QFrame(page);
    card->setProperty("role", QStringLiteral("card"));
    card->setFixedHeight(200);
    auto *cardBox = new QVBoxLayout(card);
    cardBox->setContentsMargins(16, 12, 16, 12);
    auto *question = new QLabel(QStringLiteral("今天的天气怎么样？请用中文回答。"), card);
    question->setProperty("role", QStringLiteral("tileTitle"));
    cardBox->addWidget(question);
    auto *meta = new QLabel(QStringLiteral("回答已生成！共 128 个字"), card);
    meta->setProperty("role", QStringLiteral("meta"));
    cardBox->addWidget(meta);
    cardBox->addWidget(new QLineEdit(QStringLiteral("岚舟 AI 对话客户端"), card));
    cardBox->addWidget(new QCheckBox(QStringLiteral("作为上下文"), card));
    auto *send = new QPushButton(QStringLiteral("发送"), card);
    cardBox->addWidget(send, 0, Qt::AlignLeft);
    pageBox->addWidget(card);
    pageBox->addStretch(1);
    shell.addPage(page);

    shell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&shell));
    // Processing pending events lets queued layout and style work finish before the font is
    // resolved and the window is grabbed.
    QCoreApplication::processEvents();

    // The interface font resolves to a family with Chinese glyphs.
    const QString resolved = QFontInfo(question->font()).family();
    // The resolved family must be one of the token list, proving the configured list reached this
    // label.
    QVERIFY2(DesignTokens::uiFontFamilies().contains(resolved), qPrintable(resolved));

    const QImage closed = shell.grab().toImage();
    const QString closedPath = QDir(artefactDir()).filePath(dark ? "shell-dark.png" : "shell-light.png");
    QVERIFY2(closed.save(closedPath), qPrintable(closedPath));
    const QWidget *bar = shell.findChild<QWidget *>(QStringLiteral("toolkitui_titleBar"));
    // The page point falls in the stretch below the card, and the card point lies right of the
    // left-aligned button, so both sample plain background.
    const QPoint barPoint = bar->mapTo(&shell, QPoint(bar->width() - 200, 8));
    const QPoint pagePoint = page->mapTo(&shell, QPoint(page->width() - 10, page->height() - 10));
    const QPoint cardPoint = card->mapTo(&shell, QPoint(card->width() - 20, card->height() - 20));
    QM_COMPARE_COLOUR(closed.pixelColor(barPoint), token("bg.surface", dark));
    QM_COMPARE_COLOUR(closed.pixelColor(pagePoint), token("bg.window", dark));
    QM_COMPARE_COLOUR(closed.pixelColor(cardPoint), token("bg.surface", dark));
    // The bottom pixel row of the title bar must show the divider colour.
    QM_COMPARE_COLOUR(closed.pixelColor(bar->mapTo(&shell, QPoint(bar->width() / 2, bar->height() - 1))),
                      token("divider", dark));

    // Opening through the shell must place the sidebar in the drawer. The title bar point keeps
    // bg.surface, so the overlay does not cover it.
    shell.setDrawerOpen(true);
    QCoreApplication::processEvents();
    const QImage open = shell.grab().toImage();
    const QString path = QDir(artefactDir()).filePath(dark ? "shell-drawer-dark.png" : "shell-drawer-light.png");
    QVERIFY2(open.save(path), qPrintable(path));

    const QWidget *sidebarList = shell.findChild<QWidget *>(QStringLiteral("toolkitui_sidebarList"));
    QM_COMPARE_COLOUR(
        open.pixelColor(sidebarList->mapTo(&shell, QPoint(sidebarList->width() / 2, sidebarList->height() - 8))),
        token("bg.subtle", dark));
    QM_COMPARE_COLOUR(open.pixelColor(barPoint), token("bg.surface", dark));
    QM_COMPARE_COLOUR(open.pixelColor(pagePoint), dimmed(token("bg.window", dark), dark));
    QM_COMPARE_COLOUR(open.pixelColor(cardPoint), dimmed(token("bg.surface", dark), dark));
}

void TestShellScreenshot::splashScreenshot()
{
    SplashOptions options;
    options.title = QStringLiteral("岚舟");
    options.logoText = QStringLiteral("岚");
    StartupSplash splash(options);
    splash.showCentered();
    const QString path = QDir(artefactDir()).filePath(QStringLiteral("splash.png"));
    // The splash is only saved, after showCentered has laid it out; none of its pixels are
    // compared.
    QVERIFY2(splash.grab().save(path), qPrintable(path));
}

QM_TEST_MAIN(TestShellScreenshot)
#include "tst_shellscreenshot.moc"
