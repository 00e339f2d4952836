/*
 * Measures the on-screen contrast of real pages in light and dark mode. Each test builds a page or
 * widget, shows it, waits until it is exposed, and gives the window and a root widget to
 * ContrastScan. The scan grabs the window once and walks the labels, buttons, check boxes, tab
 * bars and combo boxes under the root. It uses inkContrast and dominantColour to find ink and
 * background colours in window coordinates. Every measurement is logged, and enabled widgets below
 * 4.5:1 for text or 3:1 for shapes fail the test. The theme is a process-wide singleton set before
 * each page is built.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MessageRecord.h"
#include "services/AppSettings.h"
#include "tests/support/PixelContrast.h"
#include "tests/support/TestMain.h"
#include "tests/ui/ConversationFixture.h"
#include "tests/ui/ServiceFixture.h"
#include "toolkitui/AppShell.h"
#include "toolkitui/ThemeManager.h"
#include "ui/login/LoginWidget.h"
#include "ui/overview/OverviewWidget.h"
#include "ui/chatpage/records/RecordCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>

using ToolkitUI::ThemeManager;
using namespace TestSupport;

namespace {

// Least ratio for text against its own background.
constexpr double kText = 4.5;
// Least ratio for a control's shape or glyph against what surrounds it.
constexpr double kShape = 3.0;

// Measures, on one grab of a window, every visible text and control under a root widget: texts
// against their own background, a control's shape against what lies around it. A disabled control
// is measured and listed but held to no bound: WCAG exempts inactive controls from both, and their
// faded look is what tells they are inactive. Only measurements held to a bound count as measured.
class ContrastScan
{
public:
    // The image is grabbed in the initializer, before any scan runs, so every measurement comes
    // from the same frame. RGB32 gives pixels with no alpha to read.
    ContrastScan(QWidget *window, QWidget *root)
        : m_window(window)
        , m_image(window->grab().toImage().convertToFormat(QImage::Format_RGB32))
    {
        for (QLabel *label : withSelf<QLabel>(root))
            scanLabel(label);
        for (QPushButton *button : withSelf<QPushButton>(root))
            scanButton(button);
        for (QCheckBox *check : withSelf<QCheckBox>(root))
            scanCheckBox(check);
        for (QTabBar *bar : withSelf<QTabBar>(root))
            scanTabs(bar);
        for (QComboBox *combo : withSelf<QComboBox>(root))
            scanCombo(combo);
    }

    // Every measurement below its bound, one line each, or that nothing was held to a bound; empty
    // when all pass.
    QStringList failures() const
    {
        return m_bounded == 0 ? m_failures + QStringList{QStringLiteral("nothing measured")} : m_failures;
    }
    QStringList measured() const { return m_lines; }

private:
    // Collects each T under root, with root first when it is a T itself. Only widgets visible
    // within the window and of non-empty size are kept, since a hidden or zero-size widget has no
    // pixels of its own in the grab.
    template<typename T> QList<T *> withSelf(QWidget *root) const
    {
        QList<T *> found = root->findChildren<T *>();
        if (auto *self = qobject_cast<T *>(root))
            found.prepend(self);
        QList<T *> shown;
        for (T *widget : found) {
            if (widget->isVisibleTo(m_window) && !widget->size().isEmpty())
                shown.append(widget);
        }
        return shown;
    }

    // Moves a rectangle from the widget's coordinates into the window's, which are the grabbed
    // image's; the size is kept.
    QRect onWindow(const QWidget *widget, const QRect &area) const
    {
        return QRect(widget->mapTo(m_window, area.topLeft()), area.size());
    }

    // Names a line by object name, or by class name when the widget has none, plus at most 16
    // characters of text. An unnamed button labelled 按钮 gives QPushButton "按钮".
    static QString nameOf(const QWidget *widget, const QString &text)
    {
        const QString name = widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName();
        return QStringLiteral("%1 \"%2\"").arg(name, text.left(16));
    }

    // Writes one line per measurement, such as QPushButton "按钮": #efefef on #ffffff = 1.15:1
    // (needs 4.5). Only enabled widgets add to m_bounded and can fail; disabled ones are listed as
    // "disabled, no bound".
    void record(const QWidget *widget, const QString &what, const InkContrast &found, double needed)
    {
        const bool bounded = widget->isEnabled();
        const QString line = QStringLiteral("%1: %2 on %3 = %4:1 (%5)")
                                 .arg(what, found.ink.name(), found.background.name())
                                 .arg(found.ratio, 0, 'f', 2)
                                 .arg(bounded ? QStringLiteral("needs %1").arg(needed, 0, 'f', 1)
                                              : QStringLiteral("disabled, no bound"));
        m_lines << line;
        if (!bounded)
            return;
        ++m_bounded;
        if (found.ratio < needed)
            m_failures << line;
    }

    // The colour just outside the widget's left edge, at its middle.
    QColor around(const QWidget *widget) const
    {
        const QRect area = onWindow(widget, widget->rect());
        // Two pixels left of the edge, clamped to 0 for a widget touching the window's left side;
        // in that case the pixel lies on the widget's own edge.
        const QPoint outside(std::max(0, area.left() - 2), area.center().y());
        return m_image.pixelColor(outside);
    }

    void scanLabel(QLabel *label)
    {
        // A label holding only whitespace has no ink to measure.
        if (label->text().trimmed().isEmpty())
            return;
        record(label, nameOf(label, label->text()), inkContrast(m_image, onWindow(label, label->contentsRect())),
               kText);
    }

    void scanButton(QPushButton *button)
    {
        if (button->text().isEmpty())
            return;
        const QRect area = onWindow(button, button->rect());
        // An inset of 3 on each side keeps the border out, so the most common colour inside is the
        // fill, and the text is measured against that fill.
        const QColor fill = dominantColour(m_image, area.adjusted(3, 3, -3, -3));
        record(button, nameOf(button, button->text()), inkContrast(m_image, area.adjusted(3, 3, -3, -3), fill), kText);
        // A flat button has no edge of its own and its text alone marks it; any edge (border or
        // fill) that shows against what lies around it must be plain to see.
        const QColor outside = around(button);
        // A 3 by 5 strip at the left edge, centred on the middle row, is compared with the colour
        // just outside.
        const QRect edge(area.left(), area.center().y() - 2, 3, 5);
        const InkContrast shape = inkContrast(m_image, edge, outside);
        // A ratio of exactly 1.0 means the edge has the same luminance as its surroundings, so the
        // button reads as flat and its shape is not recorded.
        if (shape.ratio > 1.0)
            record(button, nameOf(button, button->text()) + QStringLiteral(" shape"), shape, kShape);
    }

    void scanCheckBox(QCheckBox *check)
    {
        QStyleOptionButton option;
        option.initFrom(check);
        option.text = check->text();
        // The rectangles come from the widget's style, so the scan follows whatever style is in
        // use.
        const QRect indicator = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
        const QRect contents = check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
        // The most common colour over the text area stands for what surrounds the box.
        const QColor outside = dominantColour(m_image, onWindow(check, contents));
        record(check, nameOf(check, check->text()) + QStringLiteral(" box"),
               inkContrast(m_image, onWindow(check, indicator), outside), kShape);
        // A box without text still has its box measured.
        if (!check->text().isEmpty())
            record(check, nameOf(check, check->text()), inkContrast(m_image, onWindow(check, contents)), kText);
    }

    void scanTabs(QTabBar *bar)
    {
        // Each tab's text is measured within its own tab rectangle, whether it is selected or not.
        for (int tab = 0; tab < bar->count(); ++tab)
            record(bar, nameOf(bar, bar->tabText(tab).trimmed()),
                   inkContrast(m_image, onWindow(bar, bar->tabRect(tab))), kText);
    }

    void scanCombo(QComboBox *combo)
    {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        // The style's arrow rectangle is held to the shape bound, and the edit field below is held
        // to the text bound.
        const QRect arrow =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        record(combo, nameOf(combo, combo->currentText()) + QStringLiteral(" arrow"),
               inkContrast(m_image, onWindow(combo, arrow)), kShape);
        const QRect text =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        record(combo, nameOf(combo, combo->currentText()), inkContrast(m_image, onWindow(combo, text)), kText);
    }

    // The grabbed window; every rectangle is mapped into its coordinates.
    QWidget *m_window;
    QImage m_image;
    QStringList m_failures;
    QStringList m_lines;
    // Measurements held to a bound; at zero, failures() adds "nothing measured".
    int m_bounded = 0;
};

// Logs every measured line with the scene name, then fails with all failing lines joined, so one
// run shows every failing widget.
void verifyScan(const ContrastScan &scan, const QString &scene)
{
    for (const QString &line : scan.measured())
        qInfo().noquote() << scene << line;
    QVERIFY2(scan.failures().isEmpty(), qPrintable(scan.failures().join(QStringLiteral("\n"))));
}

} // namespace

// The contrast of the pages as painted, in both modes: texts at least 4.5:1 against their
// background, the shapes and glyphs of controls at least 3:1 against what surrounds them.
class TestContrast : public QObject
{
    Q_OBJECT

private:
    Logger *m_logger = nullptr;

    // Sets the process-wide theme; each test calls it before building its widgets so they are
    // painted in that mode.
    static void setMode(bool dark)
    {
        ThemeManager::instance()->setThemeMode(dark ? ThemeManager::Dark : ThemeManager::Light);
    }

private slots:
    void initTestCase()
    {
        m_logger = new Logger(this);
        // Attaches the theme manager to the application once for all tests.
        ThemeManager::instance()->initialize(qApp);
    }

    void pages_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("light") << false;
        QTest::addRow("dark") << true;
    }

    // Reuses the light and dark rows.
    void loginPage_data() { pages_data(); }
    void loginPage()
    {
        QFETCH(bool, dark);
        setMode(dark);
        ServiceFixture f(m_logger);
        ToolkitUI::AppShellOptions options;
        options.initialSize = QSize(960, 640);
        ToolkitUI::AppShell shell(options);
        auto *page = new LoginWidget(f.logger, &f.settings, f.client.get());
        shell.addPage(page);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // The whole shell is grabbed, but only the login page's widgets are scanned.
        verifyScan(ContrastScan(&shell, page), QStringLiteral("login"));
    }

    void overviewTabs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("tab");
        // Six rows, each of the three tabs in both modes, named for example "dark m_manageTab".
        for (const char *tab : {"m_createTopicTab", "m_manageTab", "m_settingsTab"}) {
            QTest::addRow("light %s", tab) << false << QString::fromLatin1(tab);
            QTest::addRow("dark %s", tab) << true << QString::fromLatin1(tab);
        }
    }
    void overviewTabs()
    {
        QFETCH(bool, dark);
        QFETCH(QString, tab);
        setMode(dark);
        // The file is removed before AppSettings is constructed, so it cannot come from an earlier
        // run.
        QFile::remove(AppSettings::configPath());
        AppSettings settings;
        ChatManager chat(m_logger);
        chat.createChatUnit(QStringLiteral("周末旅行攻略"));
        chat.createChatUnit(QStringLiteral("论文摘要润色"));
        OverviewWidget page(m_logger, &settings, &chat);
        page.resize(960, 600);
        page.setAccountName(QStringLiteral("demo"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Topics are refreshed after the two were created. processEvents then lets the switch to
        // the chosen tab take effect before the grab.
        page.refreshTopics();
        page.findChild<QTabWidget *>(QStringLiteral("m_tabWidget"))->setCurrentWidget(page.findChild<QWidget *>(tab));
        QCoreApplication::processEvents();
        verifyScan(ContrastScan(&page, &page), tab);
    }

    void conversationToolBar_data() { pages_data(); }
    void conversationToolBar()
    {
        QFETCH(bool, dark);
        setMode(dark);
        ConversationFixture f;
        // The settings' dark flag is set to match the theme mode.
        f.services.settings.setDarkTheme(dark);
        MChatUnit *unit = f.topic(QStringLiteral("工具栏"), 2);
        // A service and a model are set so the tool bar has their names to show.
        unit->setSelectedService(QStringLiteral("实验室"));
        unit->setSelectedModel(QStringLiteral("lan-lite"));
        f.widget->setChatUnit(unit);
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        // The tool bar and the row of links above the question.
        verifyScan(ContrastScan(&f.window, f.widget), QStringLiteral("conversation"));
    }

    void recordCard_data() { pages_data(); }
    void recordCard()
    {
        QFETCH(bool, dark);
        setMode(dark);
        QWidget host;
        // The page role and a styled background give the card a painted background to be measured
        // against.
        host.setProperty("role", QStringLiteral("page"));
        host.setAttribute(Qt::WA_StyledBackground, true);
        host.resize(520, 200);
        MessageRecord record(QStringLiteral("card"), QString(), QStringLiteral("回答的开头"), QString(),
                             {{QStringLiteral("Points"), QStringLiteral("12")}},
                             {{QStringLiteral("Text"), QStringLiteral("问题的开头")}});
        auto *card = new RecordCard(&host);
        card->setGeometry(10, 10, 500, 160);
        card->setRecord(&record, 1);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        verifyScan(ContrastScan(&host, card), QStringLiteral("card"));
    }

    // The scan itself, on a white page with one button painted wrong: each fault is reported.
    void scanReportsFaults_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("measured"); // lines listed, disabled ones too
        // A transparent button has only its text measured, one line, failing at 1.15:1. With a
        // fill, the text passes and the fill's edge against the white host fails as a shape, two
        // lines. A disabled bordered button lists two lines with no bound, so nothing counts as
        // measured. An empty text skips the button, zero lines.
        QTest::addRow("flat button, text at 1.15:1")
            << "border: none; background: transparent; color: #efefef;"
            << "按钮" << true << "QPushButton \"按钮\": #efefef on #ffffff = 1.15:1 (needs 4.5)" << 1;
        QTest::addRow("fill at 1.15:1") << "border: none; background: #efefef; color: #1f1f1f;"
                                        << "按钮" << true
                                        << "QPushButton \"按钮\" shape: #efefef on #ffffff = 1.15:1 (needs 3.0)" << 2;
        QTest::addRow("only disabled") << "border: 1px solid #1f1f1f; color: #1f1f1f;"
                                       << "按钮" << false << "nothing measured" << 2;
        QTest::addRow("no text") << "border: 1px solid #1f1f1f;"
                                 << "" << true << "nothing measured" << 0;
    }

    void scanReportsFaults()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(QString, failure);
        QFETCH(int, measured);
        QWidget host;
        host.setObjectName(QStringLiteral("host"));
        host.setAttribute(Qt::WA_StyledBackground, true);
        // Only the host gets the white background; the row's sheet styles the button.
        host.setStyleSheet(QStringLiteral("QWidget#host { background: #ffffff; } QPushButton { %1 }").arg(sheet));
        host.resize(200, 80);
        auto *button = new QPushButton(text, &host);
        button->setGeometry(20, 20, 120, 32);
        button->setEnabled(enabled);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const ContrastScan scan(&host, &host);
        // The failures must equal the expected line exactly, so any extra failure also fails the
        // row.
        QCOMPARE(scan.failures(), QStringList{failure});
        QCOMPARE(scan.measured().size(), measured);
    }

    // The tick and the dash drawn on the accent fill of a chosen box.
    void checkGlyphs_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Qt::CheckState>("state");
        for (const bool dark : {false, true}) {
            const char *mode = dark ? "dark" : "light";
            QTest::addRow("%s ticked", mode) << dark << Qt::Checked;
            QTest::addRow("%s partly", mode) << dark << Qt::PartiallyChecked;
        }
    }

    void checkGlyphs()
    {
        QFETCH(bool, dark);
        QFETCH(Qt::CheckState, state);
        setMode(dark);
        QWidget host;
        host.setProperty("role", QStringLiteral("page"));
        host.setAttribute(Qt::WA_StyledBackground, true);
        auto *check = new QCheckBox(&host);
        // Tristate is needed for PartiallyChecked to be set.
        check->setTristate(true);
        check->setCheckState(state);
        check->move(10, 10);
        host.resize(60, 40);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage image = host.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(check);
        QRect box = check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check);
        // The indicator rectangle is in the check box's coordinates, so it is moved by the box's
        // position into the host's grab.
        box.translate(check->pos());
        // Inside the border: the fill is the most common colour, the glyph the rest.
        const QRect inner = box.adjusted(2, 2, -2, -2);
        const InkContrast glyph = inkContrast(image, inner, dominantColour(image, inner));
        // The glyph is held to the shape bound of 3:1 against the fill.
        QVERIFY2(glyph.ratio >= 3.0, qPrintable(QStringLiteral("glyph %1:1").arg(glyph.ratio, 0, 'f', 2)));
    }
};

QM_TEST_MAIN(TestContrast)
#include "tst_contrast.moc"
