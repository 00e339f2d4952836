/*
 * Qt Test cases that drive the main window through MainWindowFixture against one StandInServer.
 * They cover the login page, the drawer that mirrors the ChatManager store, the chat page, the
 * log-out confirmation, refusals while an answer streams, saving on close and log-out, the themed
 * status bar and crash recovery. Each test starts with no chat data or settings file. Topics are
 * seeded into the file with seedTopics before the fixture builds the window. The window's own
 * store is then reached via Application::service<ChatManager>(). Message boxes are answered by
 * MessageBoxDriver, which must be queued before the box is raised.
 */
#include "framework/crashguard/CrashGuard.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "framework/LoggerAdapter.h"
#include "services/ApiClient.h"
#include "tests/support/EventWait.h"
#include "tests/support/MessageBoxDriver.h"
#include "tests/support/PipeFile.h"
#include "tests/support/TestMain.h"
#include "tests/ui/FakeViews.h"
#include "tests/ui/MainWindowFixture.h"
#include "toolkitui/DesignTokens.h"
#include "toolkitui/ThemeManager.h"
#include "tools/standin/StreamScenarios.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/window/MainWindow.h"
#include "ui/overview/OverviewWidget.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/chatpage/settings/SettingsWidget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStatusBar>

using StandIn::StandInServer;

namespace {

// Text of the drawer's first entry, which opens the overview; topic entries follow it with two
// leading spaces, as the comparisons below spell them.
const QString kOverviewItem = QStringLiteral("从这里开始");

// Opens a topic from the drawer with 岚舟通用 and the given model chosen.
MChatUnit *openToAsk(MainWindowFixture &f, const QString &drawerItem, const QString &model)
{
    // The topic is read back from the conversation widget after the click, so the result is what
    // the chat page actually opened, not merely what the store holds.
    f.clickDrawerItem(drawerItem);
    MChatUnit *topic = f.window()->chatPage()->conversationWidget()->chatUnit();
    // Null when the click opened no topic; callers QVERIFY the result before asking with it.
    if (topic) {
        topic->setSelectedService(QStringLiteral("岚舟通用"));
        topic->setSelectedModel(model);
    }
    return topic;
}

// Topics written to "mChatData.json" before the window starts; returns their GUIDs.
QStringList seedTopics(const QStringList &titles, int currentIndex = -1, bool forgetCurrent = false)
{
    QStringList guids;
    // A private Logger and ChatManager, apart from the application's services, write the file that
    // the window's store later loads at start-up.
    Logger logger;
    ChatManager store(&logger);
    // Loads whatever file exists; after init() has removed it, the created topics are the only
    // ones saved.
    store.loadData();
    for (const QString &title : titles)
        guids << store.createChatUnit(title)->chatGuid();
    // A file may still name a topic that is gone (written before deleting cleared the name).
    if (forgetCurrent)
        store.deleteChatUnit(guids.at(currentIndex));
    // Only a non-negative index is recorded as current; e.g. currentIndex 1 with forgetCurrent
    // makes the file name the GUID of a topic already deleted.
    if (currentIndex >= 0)
        store.setCurrentChatUnitGUID(guids.at(currentIndex));
    // Saved before the fixture is constructed, so the window's background load sees these topics.
    store.saveData();
    return guids;
}

// Start-up reads the chat data in the background, while the login page shows.
bool chatDataLoaded()
{
    // The spy is made before isLoading() is checked, so a dataLoaded emitted after that check is
    // still caught by wait(); if loading already ended, no wait happens.
    ChatManager *store = Application::service<ChatManager>();
    QSignalSpy loaded(store, &ChatManager::dataLoaded);
    // Waits at most 30 s; false means the load neither had finished nor finished in that time.
    return !store->isLoading() || loaded.wait(30000);
}

QJsonObject settingsFile()
{
    // Parsed from disk on every call, so checks see what was written rather than in-memory
    // settings; an unparsable file yields an empty object whose values read as defaults.
    return QJsonDocument::fromJson(MainWindowFixture::readFile(MainWindowFixture::configPath())).object();
}

void removeData()
{
    // Run by init() before every test function and data row, so no test sees another's topics or
    // remembered credentials.
    QFile::remove(MainWindowFixture::chatDataPath());
    QFile::remove(MainWindowFixture::configPath());
}

} // namespace

// Every private slot is a test; QTest runs initTestCase once, then init before each test or data
// row.
class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    // Given to each MainWindowFixture; tests queue scripted replies on it and read back the
    // requests it recorded.
    StandInServer m_server;

private slots:
    // If listening fails, initTestCase fails and QTest runs none of the tests.
    void initTestCase() { QVERIFY(m_server.listen()); }
    void init() { removeData(); }

    // Before log-in the window already shows the login page titled 岚舟, and once the background
    // load ends the drawer lists the seeded topics.
    void constructionBuildsPagesAndDrawer()
    {
        seedTopics({QStringLiteral("学习计划"), QStringLiteral("旅行攻略")});
        MainWindowFixture f(m_server);
        QCOMPARE(f.currentPage(), int(MainWindow::LoginPage));
        QCOMPARE(f.title(), QStringLiteral("岚舟"));
        QVERIFY(chatDataLoaded());
        QCOMPARE(f.drawerItems().first(), kOverviewItem);
        QVERIFY(f.drawerItems().contains(QStringLiteral("  学习计划")));
        QVERIFY(f.drawerItems().contains(QStringLiteral("  旅行攻略")));

        // A snapshot of the log taken before chatPage() is first called, so it cannot yet contain
        // the chat page's creation line.
        const QStringList log = Application::service<Logger>()->adapter()->recentLines();
        const QStringList expected{
            QStringLiteral("initUi: 开始创建 MainWindow"), QStringLiteral("MW: 构造开始"),
            QStringLiteral("MW: LoginWidget 创建完成"),    QStringLiteral("MW: Overview 创建完成"),
            QStringLiteral("MW: initDrawer 完成"),         QStringLiteral("MW: Sidebar 设置完成"),
            QStringLiteral("MW: setupServices 完成"),      QStringLiteral("MW: 构造器全部完成"),
            QStringLiteral("initUi: MainWindow 创建完成"), QStringLiteral("UI 初始化完成"),
        };
        // Each expected line is searched from the previous match onward, so order is enforced
        // while unrelated lines may sit between; e.g. if the Overview line preceded the
        // LoginWidget line, indexOf from the later position returns -1 and the message names it.
        qsizetype at = 0;
        for (const QString &line : expected) {
            const qsizetype found = log.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: ") + line));
            at = found;
        }
        // The load ends on its own time, after it started.
        QVERIFY(log.indexOf(QStringLiteral("服务初始化完成，加载了 2 个话题")) >
                log.indexOf(QStringLiteral("MW: setupServices 完成")));

        // The chat page starts the web engine: made after the window (after its first paint, or
        // when asked for before that), once.
        QVERIFY(f.window()->chatPage());
        // Two calls must return the same pointer, so the page is created once and then kept.
        QCOMPARE(f.window()->chatPage(), f.window()->chatPage());
        // Read again after chatPage() may have created the page, which adds its log line.
        const QStringList later = Application::service<Logger>()->adapter()->recentLines();
        // Exactly one creation line, however often chatPage() was called.
        QCOMPARE(later.count(QStringLiteral("MW: ChatPage 创建完成")), 1);
        QVERIFY(later.indexOf(QStringLiteral("MW: ChatPage 创建完成")) >
                later.indexOf(QStringLiteral("MW: 构造器全部完成")));
    }

    // Rows give the index of the remembered topic among the two seeded ones (-1 for none), whether
    // it is deleted before saving, and the page and title expected after log-in.
    void logInShowsOverviewOrTheRememberedTopic_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("forget");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        // A deleted remembered topic falls back to the overview just like having none.
        QTest::addRow("no remembered topic") << -1 << false << int(MainWindow::OverviewPage) << "岚舟";
        QTest::addRow("remembered topic") << 1 << false << int(MainWindow::ChatPage) << "岚舟 - 旅行攻略";
        QTest::addRow("remembered topic deleted") << 1 << true << int(MainWindow::OverviewPage) << "岚舟";
    }

    void logInShowsOverviewOrTheRememberedTopic()
    {
        QFETCH(int, current);
        QFETCH(bool, forget);
        QFETCH(int, page);
        QFETCH(QString, title);
        // The row's values go straight into seedTopics, so "remembered topic deleted" leaves a
        // file whose current GUID names no topic.
        seedTopics({QStringLiteral("学习计划"), QStringLiteral("旅行攻略")}, current, forget);
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        QCOMPARE(f.currentPage(), page);
        QCOMPARE(f.title(), title);
        // The drawer toggle only shows once logged in; the log-out and slow-load tests check it is
        // hidden on the login page.
        QVERIFY(
            f.window()->findChild<QPushButton *>(QStringLiteral("toolkitui_drawerToggle"))->isVisibleTo(f.window()));
        // Only the chat-page row has an open unit to check.
        if (page == MainWindow::ChatPage)
            QCOMPARE(f.window()->chatPage()->chatUnit()->chatTitle(), QStringLiteral("旅行攻略"));
        // Even when log-in opens the remembered topic, the context text is the one set while
        // handling log-in, not a topic's.
        QCOMPARE(Application::contextText(), QStringLiteral("页面=登录成功处理"));
    }

    // Clicking a topic opens it, sets the title and context, and saves it as current; clicking the
    // overview item goes back.
    void drawerOpensTopicsAndTheOverview()
    {
        const QStringList guids = seedTopics({QStringLiteral("学习计划"), QStringLiteral("旅行攻略")});
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));

        f.clickDrawerItem(QStringLiteral("  学习计划"));
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));
        QCOMPARE(f.title(), QStringLiteral("岚舟 - 学习计划"));
        QCOMPARE(Application::contextText(), QStringLiteral("页面=话题:学习计划"));
        // The new current GUID is already in the file right after the click, with no wait for
        // saves.
        QVERIFY(MainWindowFixture::readFile(MainWindowFixture::chatDataPath()).contains(guids.first().toUtf8()));
        QCOMPARE(Application::service<ChatManager>()->currentChatUnitGUID(), guids.first());

        f.clickDrawerItem(kOverviewItem);
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
        QCOMPARE(f.title(), QStringLiteral("岚舟"));
        QCOMPARE(Application::contextText(), QStringLiteral("页面=概览"));

        // An item whose topic was deleted meanwhile does nothing.
        Application::service<ChatManager>()->deleteChatUnit(guids.last());
        // The click must not leave the overview, since the topic it names no longer exists in the
        // store.
        f.clickDrawerItem(QStringLiteral("  旅行攻略"));
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
    }

    // The overview's chatCreated signal alone lists and opens the topic; the store's
    // createChatUnit is called first so the unit exists.
    void createdTopicIsListedAndOpened()
    {
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        MChatUnit *unit = Application::service<ChatManager>()->createChatUnit(QStringLiteral("新话题"));
        emit f.window()->overviewPage()->chatCreated(unit);
        QVERIFY(f.drawerItems().contains(QStringLiteral("  新话题")));
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));
        QCOMPARE(f.title(), QStringLiteral("岚舟 - 新话题"));
        // A null unit must neither open the chat page nor crash, so the page stays as it was.
        emit f.window()->overviewPage()->chatCreated(nullptr); // ignored
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));

        // Deleted elsewhere (the overview): the chat page lets go of it once it is destroyed.
        Application::service<ChatManager>()->deleteChatUnit(unit->chatGuid());
        // Deleting schedules the unit's destruction; the chat page only drops its pointer once
        // DeferredDelete events are delivered here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.window()->chatPage()->chatUnit());
    }

    // Whatever changes the store (the overview, an import, a reload), the drawer lists it as it is.
    void drawerFollowsTheStore()
    {
        const QStringList guids =
            seedTopics({QStringLiteral("学习计划"), QStringLiteral("旅行攻略"), QStringLiteral("读书笔记")});
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        ChatManager *store = Application::service<ChatManager>();
        // mid(2) skips the overview entry and the separator, leaving topics in store order.
        const auto listed = [&f] { return f.drawerItems().mid(2); }; // after "从这里开始" and the separator

        // A rename keeps the topic's place; only its text changes.
        store->renameChatUnit(guids.at(1), QStringLiteral("周末出游"));
        QCOMPARE(listed(), QStringList({"  学习计划", "  周末出游", "  读书笔记"}));
        store->deleteChatUnit(guids.at(2));
        QCOMPARE(listed(), QStringList({"  学习计划", "  周末出游"}));
        // Importing the export of the first topic adds a copy, so two topics become three.
        store->importChatUnit(store->exportChatUnitJson(guids.at(0)));
        QCOMPARE(listed().size(), 3);

        // A reload lists the file again; "刷新列表" shows the same in the grid and leaves the drawer so.
        store->loadData();
        QCOMPARE(listed().size(), 3);
        QTest::mouseClick(f.window()->findChild<QPushButton *>(QStringLiteral("m_mtRefreshBtn")), Qt::LeftButton);
        QCOMPARE(listed().size(), 3);
        // The overview replaces its tiles on refresh, and old ones linger until deferred deletes
        // run, so the count is taken after flushing them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the tiles replaced
        QCOMPARE(f.window()->overviewPage()->findChildren<QGroupBox *>(QStringLiteral("topicCard")).size(), 3);
    }

    // Three ways of reaching the chat page; all must leave the open topic marked in the drawer.
    void drawerMarksTheOpenTopic_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("drawer") << "drawer";
        QTest::addRow("created on the overview") << "created";
        QTest::addRow("reopened at log-in") << "log-in";
    }

    void drawerMarksTheOpenTopic()
    {
        QFETCH(QString, how);
        // Only the log-in row records a current topic, index 1 (旅行攻略), so log-in itself reopens
        // it.
        seedTopics({QStringLiteral("学习计划"), QStringLiteral("旅行攻略")}, how == QLatin1String("log-in") ? 1 : -1);
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        auto *list = f.window()->findChild<QListWidget *>(QStringLiteral("toolkitui_sidebarList"));
        // Returns the text only when exactly one item is selected and it is also the current item;
        // any other state returns an empty string, which is what the overview expects.
        const auto marked = [list] {
            const QList<QListWidgetItem *> selected = list->selectedItems();
            return selected.size() == 1 && selected.first() == list->currentItem() ? selected.first()->text()
                                                                                   : QString();
        };

        // The drawer and log-in rows both end on 旅行攻略; only the created row changes the expected
        // text.
        QString expected = QStringLiteral("  旅行攻略");
        if (how == QLatin1String("drawer")) {
            f.clickDrawerItem(expected);
        } else if (how == QLatin1String("created")) {
            expected = QStringLiteral("  新的话题");
            // Fills the overview's create form and confirms it, so the created topic goes through
            // the overview rather than the store directly.
            f.window()->findChild<QLineEdit *>(QStringLiteral("m_ctNameEdit"))->setText(QStringLiteral("新的话题"));
            QTest::mouseClick(f.window()->findChild<QPushButton *>(QStringLiteral("m_ctConfirmBtn")), Qt::LeftButton);
        }
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));
        QCOMPARE(marked(), expected);

        // Renaming another topic rebuilds the list; the mark stays on the open topic.
        Application::service<ChatManager>()->renameChatUnit(
            Application::service<ChatManager>()->chatUnits().first()->chatGuid(), QStringLiteral("改名"));
        QCOMPARE(marked(), expected);

        f.clickDrawerItem(kOverviewItem);
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
        QCOMPARE(marked(), QString());
    }

    void deletingTheOpenTopicForgetsIt()
    {
        const QStringList guids = seedTopics({QStringLiteral("学习计划"), QStringLiteral("旅行攻略")});
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        f.clickDrawerItem(QStringLiteral("  旅行攻略"));
        // waitForSaves runs before the read so the file reflects the last save rather than one
        // still pending.
        const auto storedCurrent = [] {
            Application::service<ChatManager>()->waitForSaves();
            return QJsonDocument::fromJson(MainWindowFixture::readFile(MainWindowFixture::chatDataPath()))
                .object()
                .value(QStringLiteral("CurrentChatUnitGUID"))
                .toString();
        };
        QCOMPARE(storedCurrent(), guids.at(1));

        Application::service<ChatManager>()->deleteChatUnit(guids.at(1));
        // Deleting the open topic writes an empty current GUID, unlike the stale GUID seedTopics
        // can leave behind.
        QCOMPARE(storedCurrent(), QString());
        QCOMPARE(Application::service<ChatManager>()->currentChatUnitGUID(), QString());
    }

    void logOutAsksFirst()
    {
        // The extra argument holds JSON members written into the settings file; remembered
        // credentials make the window log in without the form.
        MainWindowFixture f(m_server,
                            R"("isRemember": true, "userName": "demo", "password": "demo123", "authCode": "ac-1")");
        QVERIFY(f.waitForPage(MainWindow::OverviewPage)); // remembered credentials log in by themselves
        QCOMPARE(settingsFile().value(QStringLiteral("authCode")).toString(), QStringLiteral("ac-1"));

        TestSupport::MessageBoxDriver boxes;
        // The next box is answered by clicking the button with this text.
        boxes.queueAnswerText(QStringLiteral("取消"));
        emit f.window()->overviewPage()->logoutRequested();
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(boxes.seen().first().title, QStringLiteral("退出登录"));
        QCOMPARE(boxes.seen().first().text, QStringLiteral("确定要退出当前账号吗？"));
        QCOMPARE(boxes.seen().first().icon, QMessageBox::Question);
        // The platform's button layout decides their places.
        QStringList buttons = boxes.seen().first().buttons;
        buttons.sort();
        QStringList expectedButtons{QStringLiteral("退出登录"), QStringLiteral("取消")};
        expectedButtons.sort();
        QCOMPARE(buttons, expectedButtons);
        // Cancel is the default button, so Enter does not log out.
        QCOMPARE(boxes.seen().first().defaultButton, QStringLiteral("取消"));
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
        QCOMPARE(settingsFile().value(QStringLiteral("userName")).toString(), QStringLiteral("demo"));

        // Escape and the close box cancel as well.
        boxes.queueEscape();
        emit f.window()->overviewPage()->logoutRequested();
        boxes.queueCloseBox();
        emit f.window()->overviewPage()->logoutRequested();
        QCOMPARE(boxes.seen().size(), 3);
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
        QCOMPARE(settingsFile().value(QStringLiteral("userName")).toString(), QStringLiteral("demo"));
        QCOMPARE(settingsFile().value(QStringLiteral("authCode")).toString(), QStringLiteral("ac-1"));

        boxes.queueAnswerText(QStringLiteral("退出登录"));
        emit f.window()->overviewPage()->logoutRequested();
        QCOMPARE(f.currentPage(), int(MainWindow::LoginPage));
        QCOMPARE(f.title(), QStringLiteral("岚舟"));
        QCOMPARE(Application::contextText(), QStringLiteral("页面=登录"));
        const QJsonObject settings = settingsFile();
        // Confirmed log-out clears every stored credential in the settings file.
        for (const char *key : {"authCode", "userName", "password"})
            QCOMPARE(settings.value(QLatin1String(key)).toString(), QString());
        // toBool(true) defaults to true, so a missing key fails this check; the file must hold
        // isRemember as false.
        QCOMPARE(settings.value(QStringLiteral("isRemember")).toBool(true), false);
        QVERIFY(
            !f.window()->findChild<QPushButton *>(QStringLiteral("toolkitui_drawerToggle"))->isVisibleTo(f.window()));
        // The chat page also lets go of its topic on log-out.
        QVERIFY(!f.window()->chatPage()->chatUnit());
    }

    void whileAnAnswerStreamsTopicsAndLogOutAreRefused()
    {
        FakeViewScope views;
        seedTopics({QStringLiteral("甲"), QStringLiteral("乙")});
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        // Kept across the clicks below to show that the same widget keeps its topic.
        ConversationWidget *conversation = f.window()->chatPage()->conversationWidget();
        MChatUnit *asking = openToAsk(f, QStringLiteral("  甲"), QStringLiteral("lan-lite"));
        QVERIFY(asking);
        using StandIn::Events::delta;
        // The scripted stream sends two deltas and then the final line, so the answer is still in
        // flight while the refusals below are checked.
        m_server.queueReply(QStringLiteral("AI/v2/StreamChat"),
                            StandIn::ScriptedReply::eventStream(
                                {delta(QStringLiteral("慢"), QString()), delta(QStringLiteral("慢"), QString()),
                                 StandIn::Events::dataLine(StandIn::Events::finalObject(StandIn::AnswerScript{}))},
                                300));
        // The question's HTML is set on the fake view before the send signal, so the send has a
        // question to read.
        views.ask->html = QStringLiteral("<p>问</p>");
        emit views.ask->sendMessageRequested();
        QVERIFY(conversation->isWaiting());
        QStatusBar *status = f.window()->statusBar();

        // Opened first so the check at the end shows a refused switch still closes the drawer.
        f.window()->setDrawerOpen(true);
        f.clickDrawerItem(QStringLiteral("  乙"));
        // The refusal is only shown on the status bar; title and open unit stay on 甲.
        QCOMPARE(status->currentMessage(), QStringLiteral("等待回答中，暂不能切换话题"));
        QCOMPARE(f.title(), QStringLiteral("岚舟 - 甲"));
        QCOMPARE(conversation->chatUnit(), asking);
        QVERIFY(!f.window()->isDrawerOpen());

        TestSupport::MessageBoxDriver boxes;
        // No box is queued, so an empty seen() shows the refusal came before any confirmation was
        // asked.
        emit f.window()->overviewPage()->logoutRequested();
        QCOMPARE(status->currentMessage(), QStringLiteral("等待回答中，暂不能退出登录"));
        QCOMPARE(boxes.seen().size(), 0);
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));

        // Going to the overview is allowed even while waiting.
        f.clickDrawerItem(kOverviewItem); // never refused
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
        // With the current GUID cleared, reopening the topic being answered must set it again and
        // keep the wait running.
        Application::service<ChatManager>()->setCurrentChatUnitGUID(QString());
        f.clickDrawerItem(QStringLiteral("  甲")); // the topic being answered
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));
        QCOMPARE(Application::service<ChatManager>()->currentChatUnitGUID(), asking->chatGuid());
        QVERIFY(conversation->isWaiting());

        // Up to 10 s for the stream to end; then the answer is stored as the topic's one record
        // and switching works again.
        QVERIFY(TestSupport::waitUntil([&] { return !conversation->isWaiting(); }, 10000));
        QCOMPARE(asking->recordCount(), 1);
        f.clickDrawerItem(QStringLiteral("  乙"));
        QCOMPARE(f.title(), QStringLiteral("岚舟 - 乙"));

        // The log-out leaves no tab holding a topic.
        boxes.queueAnswerText(QStringLiteral("退出登录"));
        emit f.window()->overviewPage()->logoutRequested();
        // Only this box: the earlier refused log-out raised none.
        QCOMPARE(boxes.seen().size(), 1);
        QCOMPARE(f.currentPage(), int(MainWindow::LoginPage));
        const ChatPageWidget *page = f.window()->chatPage();
        QVERIFY(!page->conversationWidget()->chatUnit());
        QVERIFY(!page->recordWidget()->chatUnit());
        QVERIFY(!page->settingsWidget()->chatUnit());
    }

    // A stream that is never answered stays waiting until CrashGuard::recover() reloads, after
    // which the chat page is usable again.
    void aRecoveryDuringAStreamEndsTheRequest()
    {
        FakeViewScope views;
        seedTopics({QStringLiteral("甲"), QStringLiteral("乙")});
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        ConversationWidget *conversation = f.window()->chatPage()->conversationWidget();
        // With the "silent" model the request stays waiting, which the check after sending
        // confirms.
        MChatUnit *asking = openToAsk(f, QStringLiteral("  甲"), QStringLiteral("silent"));
        QVERIFY(asking);
        const QString guid = asking->chatGuid();
        views.ask->html = QStringLiteral("<p>问</p>");
        emit views.ask->sendMessageRequested();
        QVERIFY(conversation->isWaiting());

        CrashGuard::recover(); // what the guarded loop runs after a caught fault
        // Ended with the reload, not kept until the service's time-out.
        QVERIFY(!conversation->isWaiting());
        // Besides waiting ending, the GUID of the asked topic is cleared, so no topic is still
        // treated as being answered.
        QVERIFY(conversation->askingGuid().isEmpty());
        f.window()->setDrawerOpen(true);
        f.clickDrawerItem(QStringLiteral("  甲"));
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));
        QCOMPARE(conversation->chatUnit()->chatGuid(), guid);
        f.window()->setDrawerOpen(true);
        f.clickDrawerItem(QStringLiteral("  乙"));
        QCOMPARE(f.title(), QStringLiteral("岚舟 - 乙"));
        // The ask button is enabled again on another topic after the recovery.
        QVERIFY(conversation->findChild<QPushButton *>(QStringLiteral("m_askButton"))->isEnabled());
    }

    void theStatusBarIsThereFromTheStartInBothModes()
    {
        // Checked before log-in: the status bar exists from construction.
        MainWindowFixture f(m_server);
        auto *status = f.window()->findChild<QStatusBar *>(QStringLiteral("mainStatusBar"));
        QVERIFY(status);
        QVERIFY(status->isVisible());
        QWidget *pages = f.window()->centralWidget();
        // A message must not resize the pages, so the bar keeps its height whether empty or
        // showing text.
        const QRect before = pages->geometry();
        status->showMessage(QStringLiteral("回答已生成！"), 4000);
        QCoreApplication::processEvents();
        QCOMPARE(pages->geometry(), before);
        status->clearMessage();

        auto *theme = ToolkitUI::ThemeManager::instance();
        // Without this the theme's style is not applied to the application, and the colour checks
        // below would test the default look.
        theme->initialize(qApp); // as the program's entry does
        for (const bool dark : {false, true}) {
            theme->setThemeMode(dark ? ToolkitUI::ThemeManager::Dark : ToolkitUI::ThemeManager::Light);
            // The centre pixel of the grabbed bar must match the bg.subtle token for the mode,
            // compared as #rrggbb names.
            const QImage image = status->grab().toImage();
            const QColor expected(ToolkitUI::DesignTokens::value(QStringLiteral("bg.subtle"), dark));
            QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2).name(), expected.name());
        }
        // Reset to light so later tests do not start in dark mode.
        theme->setThemeMode(ToolkitUI::ThemeManager::Light);
    }

    void topicTitlesAreShownAsText()
    {
        // A title holding markup is seeded to check it is shown literally, not rendered.
        seedTopics({QStringLiteral("<b>粗体</b>")});
        MainWindowFixture f(m_server);
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        f.clickDrawerItem(QStringLiteral("  <b>粗体</b>"));
        QCOMPARE(f.title(), QStringLiteral("岚舟 - <b>粗体</b>"));
        // PlainText keeps the title label from interpreting the tags in the title.
        QCOMPARE(f.window()->findChild<QLabel *>(QStringLiteral("toolkitui_titleLabel"))->textFormat(), Qt::PlainText);
    }

    // After "退出登录" nothing goes out under the old account: not the next log-in, registration,
    // appeal or agreement text.
    void logOutLeavesNoIdentityOnLaterRequests()
    {
        MainWindowFixture f(m_server,
                            R"("isRemember": true, "userName": "demo", "password": "demo123", "authCode": "ac-1")");
        QVERIFY(f.waitForPage(MainWindow::OverviewPage));
        ApiClient *client = Application::service<ApiClient>();
        int answered = 0;
        const auto count = [&answered](const ApiResponse &) { ++answered; };
        // Cleared so requests() holds only the one below and first() is that request.
        m_server.clearRequests();
        client->get(QStringLiteral("User/GetBasicUserInfo"), count);
        QVERIFY(TestSupport::waitUntil([&] { return answered == 1; }));
        const StandIn::RecordedRequest before = m_server.requests().first();
        // Baseline: while logged in, requests carry the identity headers whose absence is checked
        // later.
        QVERIFY(before.header("Authorization").startsWith("Bearer "));
        QCOMPARE(before.header("Y-Username"), QByteArray("demo"));

        TestSupport::MessageBoxDriver boxes;
        boxes.queueAnswerText(QStringLiteral("退出登录"));
        emit f.window()->overviewPage()->logoutRequested();
        QCOMPARE(f.currentPage(), int(MainWindow::LoginPage));

        m_server.clearRequests();
        // Four requests sent together after log-out; answered was 1, so all four are done when it
        // reaches 5.
        client->get(QStringLiteral("Register/Code?phone=13800138000&t=1"), count);
        client->get(QStringLiteral("Concept?ConceptName=%E7%94%A8%E6%88%B7%E5%8D%8F%E8%AE%AE&t=1"), count);
        client->postJson(QStringLiteral("Register"), QJsonObject{{QStringLiteral("UserName"), QStringLiteral("new")}},
                         count);
        client->postJson(QStringLiteral("Account/Appeal"),
                         QJsonObject{{QStringLiteral("UserName"), QStringLiteral("demo")}}, count);
        QVERIFY(TestSupport::waitUntil([&] { return answered == 5; }));
        // Logging in again adds Login/v2 to the recorded requests.
        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));

        QStringList seen;
        // Every request up to and including Login/v2 must lack all three identity headers; the
        // failure message names the API and header.
        for (const StandIn::RecordedRequest &request : m_server.requests()) {
            seen << request.apiName();
            for (const QByteArray &header :
                 {QByteArray("Authorization"), QByteArray("Y-Username"), QByteArray("Y-AuthCode")})
                QVERIFY2(!request.hasHeader(header),
                         qPrintable(request.apiName() + QStringLiteral(": ") + QString::fromLatin1(header)));
            // Requests after a successful log-in carry the new identity, so they are left out.
            if (request.apiName() == QLatin1String("Login/v2"))
                break; // what follows a successful log-in carries the new identity
        }
        // The four went out together and may arrive in any order; the log-in came last.
        QCOMPARE(seen.size(), 5);
        QCOMPARE(seen.last(), QStringLiteral("Login/v2"));
        seen.sort();
        QCOMPARE(seen,
                 (QStringList{QStringLiteral("Account/Appeal"), QStringLiteral("Concept"), QStringLiteral("Login/v2"),
                              QStringLiteral("Register"), QStringLiteral("Register/Code")}));
    }

    // The store loads while the login page shows. A log-in that is quicker waits for it with a
    // hint, then opens the overview or the last topic as usual.
    void logInQuickerThanTheLoadWaitsForIt()
    {
        seedTopics({QStringLiteral("学习计划"), QStringLiteral("旅行攻略")}, 1);
        const QByteArray stored = MainWindowFixture::readFile(MainWindowFixture::chatDataPath());
        // Replaces the data file with a named pipe so the store's load blocks until bytes are fed;
        // the saved contents were read first to feed later.
        TestSupport::PipeFile pipe(MainWindowFixture::chatDataPath());
        if (!pipe.isReady())
            QSKIP("named pipes are not available here");
        MainWindowFixture f(m_server);
        // The load is still blocked on the pipe when the window is built.
        QVERIFY(Application::service<ChatManager>()->isLoading());
        // Only the overview entry and an empty separator: no topics until the load ends.
        QCOMPARE(f.drawerItems(), QStringList({kOverviewItem, QString()})); // the header alone
        f.window()->findChild<QLineEdit *>(QStringLiteral("m_usernameEdit"))->setText(QStringLiteral("demo"));
        f.window()->findChild<QLineEdit *>(QStringLiteral("m_passwordEdit"))->setText(QStringLiteral("demo123"));
        // Logs in through the form widgets rather than f.logIn, so the log-in starts while the
        // load is blocked.
        f.window()->findChild<QPushButton *>(QStringLiteral("m_loginButton"))->click();
        const QString hint = QStringLiteral("正在加载聊天记录，请稍候…");
        QVERIFY(TestSupport::waitUntil([&] { return f.window()->statusBar()->currentMessage() == hint; }));
        // The quicker log-in waits on the login page, with the drawer still hidden.
        QCOMPARE(f.currentPage(), int(MainWindow::LoginPage));
        QVERIFY(
            !f.window()->findChild<QPushButton *>(QStringLiteral("toolkitui_drawerToggle"))->isVisibleTo(f.window()));

        // Feeding the saved bytes ends the load; the remembered topic (index 1) then opens.
        QVERIFY(pipe.feed(stored));
        QVERIFY(f.waitForPage(MainWindow::ChatPage));
        QCOMPARE(f.title(), QStringLiteral("岚舟 - 旅行攻略"));
        QVERIFY(f.drawerItems().contains(QStringLiteral("  学习计划")));
        // The loading hint is cleared once the page opens.
        QVERIFY(f.window()->statusBar()->currentMessage().isEmpty());
        QVERIFY(
            f.window()->findChild<QPushButton *>(QStringLiteral("toolkitui_drawerToggle"))->isVisibleTo(f.window()));
    }

    // Closing and logging out write the newest state before they go on, however recent the change.
    void closeAndLogOutWriteTheNewestState_data()
    {
        QTest::addColumn<bool>("logOut");
        QTest::addRow("close") << false;
        QTest::addRow("log-out") << true;
    }

    // A change made just before closing or logging out must be on disk as soon as the call
    // returns.
    void closeAndLogOutWriteTheNewestState()
    {
        QFETCH(bool, logOut);
        MainWindowFixture f(m_server,
                            R"("isRemember": true, "userName": "demo", "password": "demo123", "authCode": "ac-1")");
        QVERIFY(f.waitForPage(MainWindow::OverviewPage));
        ChatManager *store = Application::service<ChatManager>();
        // Create and rename come just before, so any delayed save would not have run yet.
        store->createChatUnit(QStringLiteral("刚刚建的话题"));
        store->renameChatUnit(store->chatUnits().last()->chatGuid(), QStringLiteral("刚刚改的名字"));
        if (logOut) {
            // The driver lives only in this branch; close() raises no box here.
            TestSupport::MessageBoxDriver boxes;
            boxes.queueAnswerText(QStringLiteral("退出登录"));
            emit f.window()->overviewPage()->logoutRequested();
            QCOMPARE(f.currentPage(), int(MainWindow::LoginPage));
        } else {
            f.window()->close();
        }
        // Read at once, without a turn of the event loop in between.
        QCOMPARE(MainWindowFixture::readFile(MainWindowFixture::chatDataPath()), store->dataBytes());
        QVERIFY(store->dataBytes().contains("刚刚改的名字"));
    }

    // Closing writes what changed and leaves alone what did not: an unchanged store keeps its bytes
    // and its time, gets no daily copy, and neither does the settings file.
    void closingWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<bool>("changeRole");
        QTest::addRow("nothing changed") << false;
        QTest::addRow("a change not yet saved") << true;
    }

    // Closing with nothing changed must touch neither file; a pending change is written and makes
    // a backup copy.
    void closingWritesOnlyWhatChanged()
    {
        QFETCH(bool, changeRole);
        seedTopics({QStringLiteral("学习计划")});
        MainWindowFixture f(m_server);
        QVERIFY(chatDataLoaded());
        ChatManager *store = Application::service<ChatManager>();
        // Start-up saves must finish first, or one could land after the timestamps are set and
        // spoil the comparison.
        QVERIFY(store->waitForSaves());
        // Removed so that the folder existing after close shows a copy was made during close.
        QDir(store->backupFolder()).removeRecursively();

        // Both files are dated three days back, so any write on close shows as a changed time.
        const QDateTime old = QDateTime::currentDateTime().addDays(-3);
        for (const QString &path : {MainWindowFixture::chatDataPath(), MainWindowFixture::configPath()}) {
            QFile file(path);
            // The file is opened because setFileTime works only on an open file.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        const QByteArray dataBefore = MainWindowFixture::readFile(MainWindowFixture::chatDataPath());
        const QByteArray configBefore = MainWindowFixture::readFile(MainWindowFixture::configPath());
        if (changeRole)
            store->chatUnits().first()->setRole(QStringLiteral("刚刚改的角色")); // as the save timer waits

        f.window()->close();

        const QByteArray dataAfter = MainWindowFixture::readFile(MainWindowFixture::chatDataPath());
        QCOMPARE(dataAfter.contains("刚刚改的角色"), changeRole);
        QVERIFY(dataAfter.contains("学习计划"));
        // Example: with no change, dataAfter equals dataBefore (true == !false), the time is still
        // old and no backup folder exists; with a change all three flip.
        QCOMPARE(dataAfter == dataBefore, !changeRole);
        QCOMPARE(QFileInfo(MainWindowFixture::chatDataPath()).lastModified() == old, !changeRole);
        QCOMPARE(QDir(store->backupFolder()).exists(), changeRole);
        // The settings file is never rewritten on close in either row.
        QCOMPARE(MainWindowFixture::readFile(MainWindowFixture::configPath()), configBefore);
        QCOMPARE(QFileInfo(MainWindowFixture::configPath()).lastModified(), old);
        QVERIFY(Application::service<Logger>()->adapter()->recentLines().contains(
            QStringLiteral("应用关闭，已保存所有数据")));
    }

    // A real fault is raised in a separate helper process, so the fault never reaches this test
    // runner.
    void recoversFromARealFaultInTheLoop()
    {
        QProcess helper;
        // Merged channels put the helper's errors into the same output shown in the failure
        // message.
        helper.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set in the helper's environment so no CrashGuard window waits for someone to close it.
        env.insert(QStringLiteral("CRASHGUARD_NO_UI"), QStringLiteral("1"));
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(QM_MAINWINDOW_CRASH_HELPER), {});
        QVERIFY(helper.waitForStarted());
        // Up to 30 s for the helper to recover and exit.
        QVERIFY(TestSupport::waitUntil([&] { return helper.state() == QProcess::NotRunning; }, 30000));
        const QString output = QString::fromUtf8(helper.readAll());
        QVERIFY2(helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0, qPrintable(output));
        // The helper prints one RESULT line describing the state after recovery; the whole output
        // is shown if it is missing.
        QVERIFY2(output.contains(QStringLiteral("RESULT page=1 topics=saved chat=none title=岚舟")),
                 qPrintable(output));
    }
};

// TestMainWindow is declared in this .cpp with Q_OBJECT, so its moc output is included below.
QM_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
