/*
 * Checks that pinned topics are listed first in both the sidebar drawer and the overview grid, and
 * that pinning from either place changes the store, the saved file and both views. seedTopics
 * writes a chat data file with a separate store before a MainWindowFixture logs in, so the
 * window's store starts from that file. The helpers read the drawer rows, the grid tiles and the
 * saved JSON, and open row menus with real context-menu events and clicks. The last test builds a
 * bare SidebarWidget to check which rows get a menu at all.
 */
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "tests/support/TestMain.h"
#include "tests/ui/MainWindowFixture.h"
#include "toolkitui/SidebarWidget.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/window/MainWindow.h"
#include "ui/overview/OverviewWidget.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

using StandIn::StandInServer;

namespace {

// Titles given to seeded topics in order, so at most four topics can be seeded.
const QStringList kTitles{QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁")};

// Topics written before the window starts, pinned where asked; returns their GUIDs.
QStringList seedTopics(const QList<bool> &pinned)
{
    // Removing the file first makes loadData start empty, so only the topics made here exist.
    QFile::remove(MainWindowFixture::chatDataPath());
    QStringList guids;
    Logger logger;
    ChatManager store(&logger);
    store.loadData();
    for (int i = 0; i < pinned.size(); ++i) {
        guids << store.createChatUnit(kTitles.at(i))->chatGuid();
        store.setChatUnitPinned(guids.last(), pinned.at(i));
    }
    // Waits until the file is written, so the window loads these topics rather than a half-saved
    // file.
    store.waitForSaves();
    return guids;
}

// The application's ChatManager service, the store the window works on, unlike the throwaway one
// in seedTopics.
ChatManager *store()
{
    return Application::service<ChatManager>();
}

QListWidget *drawerList(MainWindowFixture &f)
{
    return f.window()->findChild<QListWidget *>(QStringLiteral("toolkitui_sidebarList"));
}

// The topic rows of the drawer, after "从这里开始" and the separator.
QStringList drawerTopics(MainWindowFixture &f)
{
    QStringList titles;
    for (const QString &text : f.drawerItems().mid(2))
        titles << text.trimmed();
    return titles;
}

QString markedRow(MainWindowFixture &f)
{
    QListWidget *list = drawerList(f);
    const QList<QListWidgetItem *> selected = list->selectedItems();
    // Only a row that is both the single selected item and the current item counts as marked; any
    // other state reads as an empty string.
    return selected.size() == 1 && selected.first() == list->currentItem() ? selected.first()->text().trimmed()
                                                                           : QString();
}

// The tile titles of the overview in grid order, and which of them carry the pin mark.
QStringList tileTitles(const OverviewWidget *page, QStringList *pinnedMarks = nullptr)
{
    auto *grid = page->findChild<QGridLayout *>(QStringLiteral("m_mtGridLayout"));
    QStringList titles;
    for (int i = 0; i < grid->count(); ++i) {
        QWidget *tile = grid->itemAt(i)->widget();
        // Grid entries that are not tiles, including items with no widget, are skipped, since
        // qobject_cast on null also yields null.
        if (!qobject_cast<QGroupBox *>(tile))
            continue;
        const QString title = tile->findChild<QLabel *>(QStringLiteral("topicCardTitle"))->text();
        titles << title;
        auto *mark = tile->findChild<QLabel *>(QStringLiteral("topicCardPinMark"));
        // A title is collected only when its mark label exists and shows the pin text, and only
        // when the caller asked for marks.
        if (mark && pinnedMarks && mark->text() == QStringLiteral("置顶"))
            *pinnedMarks << title;
    }
    return titles;
}

// Right-clicks the row and returns the menu that opened, or null.
QMenu *openRowMenu(QListWidget *list, const QString &text)
{
    // Exact matching means callers pass the drawer's indented text, such as two leading spaces
    // before the title.
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return nullptr;
    const QPoint at = list->visualItemRect(found.first()).center();
    // The event carries both the viewport position and its global position, the same way a real
    // right-click arrives.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    // Null both when no row matched and when the row opened no menu.
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}

// Chooses the action as a person does, with a click inside the open menu.
void choose(QMenu *menu, QAction *action)
{
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

bool storedPin(const QString &guid)
{
    store()->waitForSaves();
    // Reads the saved file rather than the in-memory store, so the check proves the change was
    // written out.
    const QJsonArray topics = QJsonDocument::fromJson(MainWindowFixture::readFile(MainWindowFixture::chatDataPath()))
                                  .object()
                                  .value(QStringLiteral("MChatUnits"))
                                  .toArray();
    for (const QJsonValue &topic : topics) {
        if (topic[QStringLiteral("ChatGuid")].toString() == guid)
            return topic[QStringLiteral("IsPinned")].toBool();
    }
    // A topic missing from the file also reads as unpinned.
    return false;
}

} // namespace

class TestTopicPins : public QObject
{
    Q_OBJECT
private:
    // The server the fixture logs in against; it listens once for the whole run.
    StandInServer m_server;

private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }
    // Removes the config file before every test, so each window starts with no saved settings.
    void init() { QFile::remove(MainWindowFixture::configPath()); }

    void pinnedTopicsComeFirst_data();
    void pinnedTopicsComeFirst();
    void overviewPinsTheSelectedTile();
    void drawerMenuPinsAndUnpins();
    void drawerMarkFollowsTheReorderedTopic();
    void rowsWithoutAMenuOpenNone();
};

void TestTopicPins::pinnedTopicsComeFirst_data()
{
    QTest::addColumn<QList<bool>>("pinned");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("marked");
    QTest::addRow("none pinned") << QList<bool>{false, false, false, false} << kTitles << QStringList();
    QTest::addRow("the last pinned") << QList<bool>{false, false, false, true} << QStringList{"丁", "甲", "乙", "丙"}
                                     << QStringList{"丁"};
    // Pinned 乙 and 丁 come first in their store order, then unpinned 甲 and 丙, also in store order.
    QTest::addRow("two pinned keep their order")
        << QList<bool>{false, true, false, true} << QStringList{"乙", "丁", "甲", "丙"} << QStringList{"乙", "丁"};
    // All pinned gives one group, so the order equals the store's order.
    QTest::addRow("all pinned") << QList<bool>{true, true, true, true} << kTitles << kTitles;
}

// Both lists show the same order: pinned topics first, each group in the store's order.
void TestTopicPins::pinnedTopicsComeFirst()
{
    QFETCH(QList<bool>, pinned);
    QFETCH(QStringList, order);
    QFETCH(QStringList, marked);
    seedTopics(pinned);
    MainWindowFixture f(m_server);
    QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
    QCOMPARE(drawerTopics(f), order);
    QStringList marks;
    QCOMPARE(tileTitles(f.window()->overviewPage(), &marks), order);
    QCOMPARE(marks, marked);
    // The store keeps its own order.
    QCOMPARE(store()->chatUnits().first()->chatTitle(), QStringLiteral("甲"));
}

void TestTopicPins::overviewPinsTheSelectedTile()
{
    const QStringList guids = seedTopics({false, false, false});
    MainWindowFixture f(m_server);
    QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
    OverviewWidget *page = f.window()->overviewPage();
    // The pin button lives on the manage tab, so that tab is made current before the button and
    // grid are used.
    page->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"))
        ->setCurrentWidget(page->findChild<QWidget *>(QStringLiteral("m_manageTab")));
    auto *pin = page->findChild<QPushButton *>(QStringLiteral("m_mtPinBtn"));
    QVERIFY(pin);
    // Beside "删除", and without a selected tile there is nothing to pin.
    auto *buttons = page->findChild<QBoxLayout *>(QStringLiteral("mtBtnLayout"));
    QVERIFY(buttons);
    QCOMPARE(buttons->indexOf(pin),
             buttons->indexOf(page->findChild<QPushButton *>(QStringLiteral("m_mtDeleteBtn"))) + 1);
    QCOMPARE(pin->text(), QStringLiteral("置顶"));
    QVERIFY(!pin->isEnabled());

    // Clicks the tile in the grid; tiles of a rebuild show once their queued show has run.
    const auto select = [page](const QString &title) {
        // Flushes queued events first so tiles from a rebuild are shown and can take the click.
        QCoreApplication::sendPostedEvents();
        auto *grid = page->findChild<QGridLayout *>(QStringLiteral("m_mtGridLayout"));
        for (int i = 0; i < grid->count(); ++i) {
            QWidget *tile = grid->itemAt(i)->widget();
            if (tile && tile->findChild<QLabel *>(QStringLiteral("topicCardTitle"))->text() == title)
                QTest::mouseClick(tile, Qt::LeftButton);
        }
    };
    // Counts change signals so each click can be checked to change the store exactly once.
    QSignalSpy changed(store(), &ChatManager::chatUnitChanged);
    select(QStringLiteral("丙"));
    QVERIFY(pin->isEnabled());
    QTest::mouseClick(pin, Qt::LeftButton);
    QCOMPARE(changed.count(), 1);
    QVERIFY(store()->findChatUnit(guids.at(2))->isPinned());
    QVERIFY(storedPin(guids.at(2)));
    QStringList marks;
    // The pinned tile moves to the front and is the only one carrying the pin mark.
    QCOMPARE(tileTitles(page, &marks), (QStringList{"丙", "甲", "乙"}));
    QCOMPARE(marks, QStringList{"丙"});
    QCOMPARE(drawerTopics(f), (QStringList{"丙", "甲", "乙"}));
    // The selection stays on the moved tile, and the button now offers the way back.
    QCOMPARE(pin->text(), QStringLiteral("取消置顶"));
    select(QStringLiteral("甲"));
    QCOMPARE(pin->text(), QStringLiteral("置顶"));
    select(QStringLiteral("丙"));
    QCOMPARE(pin->text(), QStringLiteral("取消置顶"));

    QTest::mouseClick(pin, Qt::LeftButton);
    QCOMPARE(changed.count(), 2);
    QVERIFY(!storedPin(guids.at(2)));
    // Unpinning puts the tile back at its place in the store order, last.
    QCOMPARE(tileTitles(page, &marks), (QStringList{"甲", "乙", "丙"}));
    QCOMPARE(drawerTopics(f), (QStringList{"甲", "乙", "丙"}));
    QCOMPARE(pin->text(), QStringLiteral("置顶"));

    // Deleted elsewhere, the selected topic leaves nothing to pin.
    store()->deleteChatUnit(guids.at(2));
    QVERIFY(!pin->isEnabled());
    QTest::mouseClick(pin, Qt::LeftButton);
    // Clicking the disabled button sends no further change signal.
    QCOMPARE(changed.count(), 2);
}

void TestTopicPins::drawerMenuPinsAndUnpins()
{
    const QStringList guids = seedTopics({false, true, false});
    MainWindowFixture f(m_server);
    QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
    QListWidget *list = drawerList(f);
    // 乙 was seeded pinned, so it leads the drawer ahead of 甲 and 丙.
    QCOMPARE(drawerTopics(f), (QStringList{"乙", "甲", "丙"}));

    QMenu *menu = openRowMenu(list, QStringLiteral("  丙"));
    QVERIFY(menu);
    // A topic row's menu holds a single action, and it reads as pin or unpin according to the
    // topic's state.
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("置顶"));
    QSignalSpy changed(store(), &ChatManager::chatUnitChanged);
    choose(menu, menu->actions().first());
    QCOMPARE(changed.count(), 1);
    QVERIFY(storedPin(guids.at(2)));
    // 丙 joins the pinned group after 乙, since both follow the store order within the group.
    QCOMPARE(drawerTopics(f), (QStringList{"乙", "丙", "甲"}));
    QCOMPARE(tileTitles(f.window()->overviewPage()), (QStringList{"乙", "丙", "甲"}));
    // Choosing the action closes the menu.
    QVERIFY(!QApplication::activePopupWidget());

    menu = openRowMenu(list, QStringLiteral("  乙"));
    QVERIFY(menu);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("取消置顶"));
    choose(menu, menu->actions().first());
    QCOMPARE(changed.count(), 2);
    QVERIFY(!storedPin(guids.at(1)));
    QCOMPARE(drawerTopics(f), (QStringList{"丙", "甲", "乙"}));

    // A menu left open while its topic is deleted does nothing.
    menu = openRowMenu(list, QStringLiteral("  甲"));
    QVERIFY(menu);
    QAction *action = menu->actions().first();
    QVERIFY(store()->deleteChatUnit(guids.at(0)));
    // The action is fired directly, since the menu may no longer match the list once its topic is
    // deleted.
    action->trigger();
    menu->close();
    QCOMPARE(changed.count(), 2);
    // The deleted topic has already left the drawer, and no change signal came from the stale
    // action.
    QCOMPARE(drawerTopics(f), (QStringList{"丙", "乙"}));
}

// The drawer marks the open topic by its place in the list shown, also when a pin moves it.
void TestTopicPins::drawerMarkFollowsTheReorderedTopic()
{
    const QStringList guids = seedTopics({false, false, false});
    MainWindowFixture f(m_server);
    QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
    f.clickDrawerItem(QStringLiteral("  乙"));
    // Clicking a topic row opens the chat page.
    QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));
    QCOMPARE(markedRow(f), QStringLiteral("乙"));

    store()->setChatUnitPinned(guids.at(2), true);
    QCOMPARE(drawerTopics(f), (QStringList{"丙", "甲", "乙"}));
    // Pinning 丙 moves 乙 from row 1 to row 2, and the mark follows it there.
    QCOMPARE(markedRow(f), QStringLiteral("乙"));
    store()->setChatUnitPinned(guids.at(1), true);
    // Both pinned now: 乙 and 丙 in store order, then 甲.
    QCOMPARE(drawerTopics(f), (QStringList{"乙", "丙", "甲"}));
    QCOMPARE(markedRow(f), QStringLiteral("乙"));
    // Opened again from its new place.
    f.clickDrawerItem(QStringLiteral("  丙"));
    QCOMPARE(markedRow(f), QStringLiteral("丙"));
    // The page opened from 丙's new row shows 丙's topic, not whichever topic once held that row.
    QCOMPARE(f.window()->chatPage()->chatUnit(), store()->findChatUnit(guids.at(2)));
}

// The header row and the separator have no menu; a filler that adds nothing shows none either.
void TestTopicPins::rowsWithoutAMenuOpenNone()
{
    ToolkitUI::SidebarWidget sidebar;
    sidebar.resize(240, 400);
    // The fillers below are optional third arguments; this row gets none.
    sidebar.addItem(QStringLiteral("无菜单"), [] {});
    sidebar.addSeparator();
    sidebar.addItem(
        QStringLiteral("空菜单"), [] {}, [](QMenu &) {});
    int filled = 0;
    sidebar.addItem(
        QStringLiteral("有菜单"), [] {},
        [&filled](QMenu &menu) {
            ++filled;
            menu.addAction(QStringLiteral("动作"));
        });
    sidebar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sidebar));

    QVERIFY(!openRowMenu(sidebar.list(), QStringLiteral("无菜单")));
    QVERIFY(!openRowMenu(sidebar.list(), QStringLiteral("空菜单")));
    // Still zero shows that opening the other rows never ran this row's filler.
    QCOMPARE(filled, 0);
    QMenu *menu = openRowMenu(sidebar.list(), QStringLiteral("有菜单"));
    QVERIFY(menu);
    QCOMPARE(filled, 1);
    QCOMPARE(menu->actions().first()->text(), QStringLiteral("动作"));
    const QPointer<QMenu> closed(menu);
    menu->close();
    // Flushing deferred deletes destroys the closed menu, which the QPointer then reports as null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!closed);
    // Filled anew each time it opens.
    menu = openRowMenu(sidebar.list(), QStringLiteral("有菜单"));
    QVERIFY(menu);
    // A second opening runs the filler again and gives a new menu, not the one destroyed above.
    QCOMPARE(filled, 2);
    menu->close();
}

QM_TEST_MAIN(TestTopicPins)
#include "tst_topicpins.moc"
