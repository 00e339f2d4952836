/*
 * Seeds four topics into the chat data file before each test, starts the main window through
 * MainWindowFixture and drives the Ctrl+F search drawer with key events. Results are read back
 * from the globalSearchResults list: rows that cannot be selected are topic headers, selectable
 * rows are hits whose text is HTML kept under Qt::UserRole + 10. The first test walks the drawer
 * from before log-in through typing, arrows, Enter, a click, Esc twice and a query with no hits.
 * The second grabs the window in light and dark mode, saves the picture and looks for the
 * accent.subtle colour inside one hit's row.
 */
#include "app/Application.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "tests/support/TestMain.h"
#include "tests/ui/FakeViews.h"
#include "tests/ui/MainWindowFixture.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/window/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTextDocumentFragment>

using StandIn::StandInServer;

namespace {

// One seeded exchange; reason is the field the results list as 思考, as the third topic's hit shows.
struct SeedRecord
{
    QString question;
    QString answer;
    QString reason;
};

// Topics written to "mChatData.json" before the window starts.
void seedTopics(const QList<QPair<QString, QList<SeedRecord>>> &topics)
{
    Logger logger;
    ChatManager store(&logger);
    store.loadData();
    // n runs across all topics, so every record gets a distinct guid "seed-0", "seed-1" and so on
    // in seeding order.
    int n = 0;
    for (const auto &[title, records] : topics) {
        MChatUnit *unit = store.createChatUnit(title);
        for (const SeedRecord &seed : records) {
            // The question goes in as a single text content part, with the unit as the record's
            // parent.
            unit->addRecord(new MessageRecord(QStringLiteral("seed-%1").arg(n++), QString(), seed.answer, seed.reason,
                                              {}, {{ContentPartType::Text, seed.question}}, unit));
        }
    }
    // The window reads this file when it starts; init removes the old file first, so only these
    // topics exist.
    store.saveData();
}

void seedSearchScene()
{
    // The word 预算 occurs once in the first topic's first question, once in the second topic's
    // second answer (inside markdown bold) and once in the third topic's reason; the fourth topic
    // and every title lack it, which gives the six expected rows: three headers and three hits.
    seedTopics({
        {QStringLiteral("周末旅行攻略"),
         {{QStringLiteral("帮我规划周末去杭州的两日行程，预算两千元"),
           QStringLiteral("好的，下面是**两天**的行程：\n\n1. 第一天：西湖、灵隐寺\n2. 第二天：西溪湿地"), QString()},
          {QStringLiteral("西湖附近有什么好吃的？"), QStringLiteral("推荐知味观的小笼包和片儿川。"), QString()}}},
        {QStringLiteral("产品需求评审"),
         {{QStringLiteral("列出需求评审的要点"), QStringLiteral("1. 目标是否清楚\n2. 范围是否可控"), QString()},
          {QStringLiteral("这个版本的人力怎么排？"),
           QStringLiteral("按 **预算** 和人力，建议分两期上线：<先做核心流程>。"), QString()},
          {QStringLiteral("谢谢"), QStringLiteral("不客气。"), QString()}}},
        {QStringLiteral("读书笔记《人类简史》"),
         {{QStringLiteral("总结第一章"), QStringLiteral("认知革命让智人能够大规模合作。"),
           QStringLiteral("先概括主旨，篇幅和预算无关，控制在三段以内。")}}},
        {QStringLiteral("家庭菜谱：红烧肉"),
         {{QStringLiteral("红烧肉怎么做不腻？"), QStringLiteral("先焯水再煸炒。"), QString()}}},
    });
}

// Returns at once when the store is not loading; otherwise waits up to 30 s for dataLoaded.
bool chatDataLoaded()
{
    ChatManager *store = Application::service<ChatManager>();
    QSignalSpy loaded(store, &ChatManager::dataLoaded);
    return !store->isLoading() || loaded.wait(30000);
}

// One key press per character, as typing Chinese through an input method ends up.
void type(QWidget *widget, const QString &text)
{
    // Each character becomes its own press and release with Qt::Key_unknown and the character as
    // text, so "预算" gives two pairs and the field sees text, not key codes.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        // sendEvent delivers at once, so the field holds the text on return; the results still
        // come later, which is why the checks use QTRY_.
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

QListWidget *resultList(MainWindow *window)
{
    return window->findChild<QListWidget *>(QStringLiteral("globalSearchResults"));
}

QString plainText(const QString &html)
{
    // Gives the text a reader sees: tags dropped and entities turned back into characters, so an
    // escaped "<先做核心流程>" compares as plain text.
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

// Each row as the text it shows: "# title" for a topic, "  where | snippet" for a result.
QStringList rows(QListWidget *list)
{
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        // The row's markup is read from Qt::UserRole + 10, not from the display role.
        const QString text = plainText(item->data(Qt::UserRole + 10).toString());
        // Selectability tells the two kinds apart: headers cannot be selected, hits can. A hit's
        // line break is shown as " | ", so "第 2 条 · 回答\n…" reads "  第 2 条 · 回答 | …".
        const bool hit = item->flags() & Qt::ItemIsSelectable;
        shown << (hit ? QStringLiteral("  ") + QString(text).replace(QLatin1Char('\n'), QLatin1String(" | "))
                      : QStringLiteral("# ") + text);
    }
    return shown;
}

MChatUnit *topicTitled(const QString &title)
{
    for (MChatUnit *unit : Application::service<ChatManager>()->chatUnits()) {
        // The first topic with exactly that title; nullptr when none has it.
        if (unit->chatTitle() == title)
            return unit;
    }
    return nullptr;
}

QString artefactDir()
{
    // The directory comes from the build; mkpath creates it and any missing parents.
    const QString dir = QStringLiteral(QM_ARTEFACT_DIR);
    QDir().mkpath(dir);
    return dir;
}

} // namespace

class TestGlobalSearch : public QObject
{
    Q_OBJECT
private:
    // One server for the whole test case, listening from initTestCase and handed to each fixture.
    StandInServer m_server;

    // Starts the window over the seeded topics and logs in.
    bool start(std::unique_ptr<MainWindowFixture> &f)
    {
        // The fixture goes back through the reference, so the caller owns it even when a later
        // step fails.
        f = std::make_unique<MainWindowFixture>(m_server);
        // Log-in is tried only once the chat data has loaded.
        if (!chatDataLoaded() || !f->logIn(QStringLiteral("demo"), QStringLiteral("demo123")))
            return false;
        f->window()->activateWindow();
        return QTest::qWaitForWindowActive(f->window());
    }

private slots:
    void initTestCase()
    {
        ToolkitUI::ThemeManager::instance()->initialize(qApp);
        QVERIFY(m_server.listen());
    }
    void init()
    {
        // Both files go before each test so no topic or setting carries over; then the seed is
        // written for the window to load.
        QFile::remove(MainWindowFixture::chatDataPath());
        QFile::remove(MainWindowFixture::configPath());
        seedSearchScene();
    }

    void ctrlFSearchesAndEnterOpensTheRecord();
    void resultsInBothModes_data();
    void resultsInBothModes();
};

void TestGlobalSearch::ctrlFSearchesAndEnterOpensTheRecord()
{
    FakeViewScope views;
    auto f = std::make_unique<MainWindowFixture>(m_server);
    MainWindow *window = f->window();
    auto *edit = window->findChild<QLineEdit *>(QStringLiteral("globalSearchEdit"));
    QVERIFY(edit);
    // Before the log-in there are no topics to search.
    QVERIFY(chatDataLoaded());
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    // Ctrl+F before log-in must leave the drawer closed.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!window->isDrawerOpen());
    QVERIFY(f->logIn(QStringLiteral("demo"), QStringLiteral("demo123")));

    // After log-in the same key opens the drawer and puts focus in the search field.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window->isDrawerOpen());
    QCOMPARE(QApplication::focusWidget(), edit);

    type(edit, QStringLiteral("预算"));
    QListWidget *results = resultList(window);
    // Hits sit under their topic's header in seeding order; the question's snippet starts with "…"
    // because text before the match was cut, the answer loses its markdown bold and keeps its
    // angle brackets as text.
    QTRY_COMPARE(rows(results), QStringList({
                                    "# 周末旅行攻略",
                                    "  第 1 条 · 问题 | …划周末去杭州的两日行程，预算两千元",
                                    "# 产品需求评审",
                                    "  第 2 条 · 回答 | 按 预算 和人力，建议分两期上线：<先做核心流程>。",
                                    "# 读书笔记《人类简史》",
                                    "  第 1 条 · 思考 | 先概括主旨，篇幅和预算无关，控制在三段以内。",
                                }));
    // The tool tip holds the snippet as text too, markup of the record included.
    QCOMPARE(plainText(results->item(3)->toolTip()),
             QStringLiteral("按 预算 和人力，建议分两期上线：<先做核心流程>。"));
    // While a query has results, the result list takes the place of the sidebar topic list.
    QVERIFY(results->isVisible());
    QVERIFY(!window->findChild<QListWidget *>(QStringLiteral("toolkitui_sidebarList"))->isVisible());

    // Down passes over the topic's name to the next result; Enter opens its topic at that record,
    // not at the topic's last one.
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Return);
    // The opened record is index 1 of 产品需求评审, the one whose answer holds the hit in row 3; one
    // Down reached row 3, so row 1, the first hit, was current after typing.
    MChatUnit *review = topicTitled(QStringLiteral("产品需求评审"));
    QVERIFY(f->waitForPage(MainWindow::ChatPage));
    QCOMPARE(window->chatPage()->chatUnit(), review);
    // Index 1, not the topic's last record at index 2.
    QCOMPARE(review->currentMessage(), review->records().at(1));
    QVERIFY(views.answer);
    // The answer view that FakeViewScope records received that record's markdown.
    QCOMPARE(views.answer->last().markdown, review->records().at(1)->Answer);
    QCOMPARE(f->title(), QStringLiteral("岚舟 - 产品需求评审"));
    QVERIFY(!window->isDrawerOpen());

    // Ctrl+F again: the query is still there, selected, so typing replaces it.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(window->isDrawerOpen());
    QCOMPARE(QApplication::focusWidget(), edit);
    QCOMPARE(edit->selectedText(), QStringLiteral("预算"));

    // A click opens a result too, here the first one.
    QTRY_VERIFY(results->count() == 6 && results->isVisible());
    // Row 1 is the first hit, under 周末旅行攻略; the click lands on the centre of its rectangle in
    // viewport coordinates.
    QTest::mouseClick(results->viewport(), Qt::LeftButton, {}, results->visualItemRect(results->item(1)).center());
    MChatUnit *travel = topicTitled(QStringLiteral("周末旅行攻略"));
    QCOMPARE(window->chatPage()->chatUnit(), travel);
    // Its hit is in the question of record 0.
    QCOMPARE(travel->currentMessage(), travel->records().at(0));

    // Esc empties the field and brings the topic list back; Esc in the empty field closes the drawer.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(edit->text().isEmpty());
    QVERIFY(window->isDrawerOpen());
    QVERIFY(!results->isVisible());
    QVERIFY(window->findChild<QListWidget *>(QStringLiteral("toolkitui_sidebarList"))->isVisible());
    // The field is empty now, so this second Esc closes the drawer.
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!window->isDrawerOpen());

    // Nothing found says so.
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    type(edit, QStringLiteral("火星"));
    auto *status = window->findChild<QLabel *>(QStringLiteral("globalSearchStatus"));
    // The status label names the query that found nothing.
    QTRY_COMPARE(status->text(), QStringLiteral("没有找到“火星”"));
    // No rows at all, not even headers.
    QCOMPARE(results->count(), 0);
}

void TestGlobalSearch::resultsInBothModes_data()
{
    // One column picks the theme mode; each row runs the whole test again.
    QTest::addColumn<bool>("dark");
    QTest::addRow("light") << false;
    QTest::addRow("dark") << true;
}

// The drawer with results over the overview, kept as an artefact; the marks have the mode's colour.
void TestGlobalSearch::resultsInBothModes()
{
    QFETCH(bool, dark);
    FakeViewScope views;
    std::unique_ptr<MainWindowFixture> f;
    QVERIFY(start(f));
    // The mode is set after log-in and before the drawer opens, so the grab shows the chosen mode.
    ToolkitUI::ThemeManager::instance()->setThemeMode(dark ? ToolkitUI::ThemeManager::Dark
                                                           : ToolkitUI::ThemeManager::Light);
    MainWindow *window = f->window();
    window->resize(1100, 680);
    QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
    type(window->findChild<QLineEdit *>(QStringLiteral("globalSearchEdit")), QStringLiteral("预算"));
    QListWidget *results = resultList(window);
    QTRY_COMPARE(results->count(), 6);
    // Lets pending events, such as repaints from the mode change, run before the grab.
    QCoreApplication::processEvents();

    const QImage image = window->grab().toImage();
    QVERIFY(image.save(
        QDir(artefactDir()).filePath(QStringLiteral("search-%1.png").arg(dark ? QStringLiteral("dark") : "light"))));
    // The mark colour is the accent.subtle token for the current mode.
    const QColor mark(ToolkitUI::DesignTokens::value(QStringLiteral("accent.subtle"), dark));
    // Row 3 is the hit in 产品需求评审's answer; its rectangle is moved from viewport to window
    // coordinates to match the grabbed image.
    const QRect hit =
        results->visualItemRect(results->item(3)).translated(results->viewport()->mapTo(window, QPoint()));
    bool marked = false;
    // Scans the row for a pixel equal to the mark colour; both loops stop at the first match.
    for (int y = hit.top(); y < hit.bottom() && !marked; ++y) {
        for (int x = hit.left(); x < hit.right() && !marked; ++x)
            marked = image.pixelColor(x, y) == mark;
    }
    QVERIFY(marked);
}

QM_TEST_MAIN(TestGlobalSearch)
#include "tst_globalsearch.moc"
