// The window's keyboard on the real window: the focus a page opens with, the Tab order, Esc for the
// drawer, and the window's shortcuts.

#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/MessageRecord.h"
#include "services/AppSettings.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/TestMain.h"
#include "tests/ui/FakeViews.h"
#include "tests/ui/MainWindowFixture.h"
#include "toolkitui/ThemeManager.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/window/MainWindow.h"
#include "ui/overview/OverviewWidget.h"
#include "webview/AskViewContract.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

using StandIn::StandInServer;
using ToolkitUI::ThemeManager;

namespace {

// The focus widget's object name after each Tab; "?" for a focus that is not visible.
QStringList tabStops(QWidget *window, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i) {
        QWidget *focus = QApplication::focusWidget();
        // Tab goes to the focus widget, or to the window when nothing has focus.
        QTest::keyClick(focus ? focus : window, Qt::Key_Tab);
        focus = QApplication::focusWidget();
        names << (focus && focus->isVisible() ? focus->objectName() : QStringLiteral("?"));
    }
    return names;
}

QString focusName()
{
    QWidget *focus = QApplication::focusWidget();
    // An empty string when nothing has focus.
    return focus ? focus->objectName() : QString();
}

// One topic with the given number of records, written before the window starts.
void seedTopicWithRecords(const QString &title, int records)
{
    Logger logger;
    ChatManager store(&logger);
    store.loadData();
    MChatUnit *unit = store.createChatUnit(title);
    // Guids r-1 to r-N, each record with question 问题N and answer 回答N.
    for (int i = 1; i <= records; ++i)
        unit->addRecord(new MessageRecord(QStringLiteral("r-%1").arg(i), QString(), QStringLiteral("回答%1").arg(i),
                                          QString(), {}, {{QStringLiteral("Text"), QStringLiteral("问题%1").arg(i)}},
                                          unit));
    store.saveData();
    // Waits for the saves to finish before the store goes out of scope and the window reads the
    // file.
    store.waitForSaves();
}

void removeData()
{
    QFile::remove(MainWindowFixture::chatDataPath());
    QFile::remove(MainWindowFixture::configPath());
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT
private:
    // One server for the whole test case, started in initTestCase.
    StandInServer m_server;

    // A logged-in window, active, on the overview.
    static bool logInActive(MainWindowFixture &f)
    {
        // Returns false without trying the log-in when the window never becomes active.
        if (!QTest::qWaitForWindowActive(f.window()))
            return false;
        return f.logIn(QStringLiteral("demo"), QStringLiteral("demo123"));
    }

    static bool activate(QWidget *window)
    {
        // Called after a page switch so key clicks reach the window again.
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
    }

private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }
    void init()
    {
        removeData();
        // ThemeManager is shared by every test, and fontSizeShortcutsStepAndStore changes its
        // level, so each test starts at the standard size.
        ThemeManager::instance()->setFontSizeLevel(ToolkitUI::FontSize::Standard);
    }

    void loginOpensOnTheFieldToFill_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("focused");
        QTest::addRow("nothing remembered") << QByteArray() << QStringLiteral("m_usernameEdit");
        // The bytes are a JSON fragment handed to the fixture's settings; with a remembered name
        // the field left to fill is the password.
        QTest::addRow("name remembered") << QByteArray("\"isRemember\": true, \"userName\": \"demo\"")
                                         << QStringLiteral("m_passwordEdit");
    }

    void loginOpensOnTheFieldToFill()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, focused);
        FakeViewScope views;
        MainWindowFixture f(m_server, settings);
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QCOMPARE(f.currentPage(), int(MainWindow::LoginPage));
        QCOMPARE(focusName(), focused);
    }

    void tabVisitsVisibleControlsInReadingOrder()
    {
        FakeViewScope views;
        MainWindowFixture f(m_server);
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        // The login card, top to bottom and left to right, and round again; no window button.
        QCOMPARE(tabStops(f.window(), 6),
                 QStringList({QStringLiteral("m_passwordEdit"), QStringLiteral("m_loginButton"),
                              QStringLiteral("m_rememberCheck"), QStringLiteral("m_registerButton"),
                              QStringLiteral("m_appealButton"), QStringLiteral("m_usernameEdit")}));

        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        // After log-in the overview opens with focus in the new-topic name field.
        QCOMPARE(focusName(), QStringLiteral("m_ctNameEdit"));
        const QString tabBar = QStringLiteral("qt_tabwidget_tabbar");
        const QString toggle = QStringLiteral("toolkitui_drawerToggle");
        // Three stops make the whole round on the overview: drawer button, tab bar, name field.
        QCOMPARE(tabStops(f.window(), 3), QStringList({toggle, tabBar, QStringLiteral("m_ctNameEdit")}));

        auto *tabs = f.window()->overviewPage()->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"));
        tabs->setCurrentWidget(tabs->findChild<QWidget *>(QStringLiteral("m_settingsTab")));
        // With focus on the tab bar, the next Tab enters the settings tab.
        tabs->tabBar()->setFocus(Qt::OtherFocusReason);
        // The account row, the fields, the choices, then round to the drawer button.
        QCOMPARE(tabStops(f.window(), 8),
                 QStringList({QStringLiteral("m_stLogoutBtn"), QStringLiteral("m_stServerEdit"),
                              QStringLiteral("m_stAuthEdit"), QStringLiteral("m_stThemeCheck"),
                              QStringLiteral("choiceViewCombo"), QStringLiteral("fontSizeChoice"), toggle, tabBar}));
    }

    void escapeClosesTheDrawerWithoutStoppingTheAnswer()
    {
        FakeViewScope views;
        MainWindowFixture f(m_server);
        QVERIFY(logInActive(f));
        MChatUnit *topic = f.createTopicWithModel(QStringLiteral("甲"));
        QVERIFY(topic);
        topic->setSelectedModel(QStringLiteral("silent")); // never answers
        QVERIFY(activate(f.window()));
        ConversationWidget *conversation = f.window()->chatPage()->conversationWidget();
        // The ask view's content is set and the send request emitted, as a send from the editor
        // would do.
        views.ask->html = QStringLiteral("<p>问</p>");
        emit views.ask->sendMessageRequested();
        QVERIFY(conversation->isWaiting());

        f.window()->setDrawerOpen(true);
        // With the drawer open, Esc closes only the drawer; the answer keeps waiting.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!f.window()->isDrawerOpen());
        QVERIFY(conversation->isWaiting());

        // With the drawer closed, Esc stops the answer as before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!conversation->isWaiting());
    }

    void ctrlNOpensTheNewTopicForm()
    {
        FakeViewScope views;
        MainWindowFixture f(m_server);
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        QTest::keyClick(f.window(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(f.currentPage(), int(MainWindow::LoginPage)); // not before logging in

        QVERIFY(f.logIn(QStringLiteral("demo"), QStringLiteral("demo123")));
        QVERIFY(f.createTopicWithModel(QStringLiteral("甲")));
        QVERIFY(activate(f.window()));
        QTest::keyClick(f.window(), Qt::Key_N, Qt::ControlModifier);
        // Ctrl+N from the chat page returns to the overview, whose title is the bare application
        // name.
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
        QCOMPARE(f.title(), QStringLiteral("岚舟"));
        auto *tabs = f.window()->overviewPage()->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"));
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("m_createTopicTab"));
        QCOMPARE(focusName(), QStringLiteral("m_ctNameEdit"));
    }

    void altArrowsShowPreviousAndNextRecord()
    {
        FakeViewScope views;
        seedTopicWithRecords(QStringLiteral("甲"), 3);
        MainWindowFixture f(m_server);
        QVERIFY(logInActive(f));
        QTest::keyClick(f.window(), Qt::Key_Left, Qt::AltModifier); // the overview has no records
        QCOMPARE(f.currentPage(), int(MainWindow::OverviewPage));
        f.clickDrawerItem(QStringLiteral("  甲"));
        QCOMPARE(f.currentPage(), int(MainWindow::ChatPage));
        QVERIFY(activate(f.window()));
        MChatUnit *topic = f.window()->chatPage()->conversationWidget()->chatUnit();
        QVERIFY(topic);
        struct Step
        {
            Qt::Key key;
            int index;
        };
        // The topic opens on its last record, index 2: Left gives 1, Left gives 0, Left at 0 stays
        // 0, Right gives 1.
        for (const Step &step :
             {Step{Qt::Key_Left, 1}, Step{Qt::Key_Left, 0}, Step{Qt::Key_Left, 0}, Step{Qt::Key_Right, 1}}) {
            // The key goes to the focus widget, or to the window when nothing has focus.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.window(), step.key,
                            Qt::AltModifier);
            QCOMPARE(topic->currentMessageIndex(), step.index);
        }
    }

    void fontSizeShortcutsStepAndStore()
    {
        FakeViewScope views;
        MainWindowFixture f(m_server);
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        struct Step
        {
            QKeySequence keys;
            int level;
        };
        // Levels run 0 to 3 from the standard 1 set in init: Ctrl+= gives 2 and 3 and stays at 3,
        // Ctrl+- gives 2, Ctrl+0 resets to 1, then Ctrl+- gives 0 and stays at 0.
        const QList<Step> steps = {
            {QKeySequence(Qt::CTRL | Qt::Key_Equal), 2}, {QKeySequence(Qt::CTRL | Qt::Key_Equal), 3},
            {QKeySequence(Qt::CTRL | Qt::Key_Equal), 3}, // no step past 特大
            {QKeySequence(Qt::CTRL | Qt::Key_Minus), 2}, {QKeySequence(Qt::CTRL | Qt::Key_0), 1},
            {QKeySequence(Qt::CTRL | Qt::Key_Minus), 0}, {QKeySequence(Qt::CTRL | Qt::Key_Minus), 0},
        };
        for (const Step &step : steps) {
            QTest::keySequence(f.window(), step.keys);
            // Each key press must reach the theme, the settings service and the config file on
            // disk, e.g. "\"fontSizeLevel\": 2".
            QCOMPARE(int(ThemeManager::instance()->fontSizeLevel()), step.level);
            QCOMPARE(Application::service<AppSettings>()->fontSizeLevel(), step.level);
            QVERIFY(MainWindowFixture::readFile(MainWindowFixture::configPath())
                        .contains("\"fontSizeLevel\": " + QByteArray::number(step.level)));
        }
    }

    // With the real web views: the question editor and the answer are one stop each, in their place,
    // Tab leaves them again, and Alt+arrows work from inside the editor too.
    void chatPageTabOrderWithItsPages()
    {
        // No FakeViewScope here: the chat page runs its real web views.
        seedTopicWithRecords(QStringLiteral("甲"), 3);
        MainWindowFixture f(m_server);
        QVERIFY(logInActive(f));
        f.clickDrawerItem(QStringLiteral("  甲"));
        QVERIFY(activate(f.window()));
        ConversationWidget *conversation = f.window()->chatPage()->conversationWidget();
        QSignalSpy editorReady(conversation->findChild<AskViewContract *>(), &AskViewContract::editorReady);
        // Waits up to 20 s for editorReady unless the spy already holds one.
        QVERIFY(editorReady.count() > 0 || editorReady.wait(20000));
        MChatUnit *topic = conversation->chatUnit();
        // The round starts at the drawer button, so the first Tab lands on the tab bar.
        f.window()->findChild<QWidget *>(QStringLiteral("toolkitui_drawerToggle"))->setFocus(Qt::OtherFocusReason);

        // Focus inside a web view rests on a child of the QWebEngineView, so the stop is named
        // after the view's parent plus " page", e.g. "askWebView page".
        const auto stop = [](QWidget *focus) {
            if (!focus || !focus->isVisible())
                return QStringLiteral("?");
            if (QWidget *view = focus->parentWidget(); view && view->inherits("QWebEngineView"))
                return view->parentWidget()->objectName() + QStringLiteral(" page");
            return focus->objectName();
        };
        QStringList stops;
        // Sixteen Tabs: the fourteen chat page stops, then the drawer button and the tab bar,
        // which shows the round closes.
        for (int i = 0; i < 16; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << stop(QApplication::focusWidget());
        }
        QCOMPARE(stops, QStringList({QStringLiteral("qt_tabwidget_tabbar"), QStringLiteral("m_selectServiceBtn"),
                                     QStringLiteral("askWebView page"), QStringLiteral("AnswerWebView page"),
                                     QStringLiteral("m_askButton"), QStringLiteral("m_askAgainButton"),
                                     QStringLiteral("m_participateCheck"), QStringLiteral("m_imgButton"),
                                     QStringLiteral("m_prevButton"), QStringLiteral("m_nextButton"),
                                     QStringLiteral("m_copyButton"), QStringLiteral("m_consumptionBtn"),
                                     QStringLiteral("m_showRoleCheck"), QStringLiteral("m_showReasonCheck"),
                                     QStringLiteral("toolkitui_drawerToggle"), QStringLiteral("qt_tabwidget_tabbar")}));
        // Into the editor again: Alt+Left works there too, and Shift+Tab leaves it backwards.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The round ended on the tab bar; two Tabs pass m_selectServiceBtn and land in the editor.
        QCOMPARE(stop(QApplication::focusWidget()), QStringLiteral("askWebView page"));
        const int shown = topic->currentMessageIndex();
        // Alt+Left inside the editor shows the previous record, one index lower.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(topic->currentMessageIndex(), shown - 1);
        // Shift+Tab goes back one stop, to the service button before the editor.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(stop(QApplication::focusWidget()), QStringLiteral("m_selectServiceBtn"));
    }

    // The record and topic settings tabs, whatever their controls: one round of Tab from the tab bar
    // visits them in rows from top to bottom, each row from left to right, then the drawer button.
    void chatPageFormsInReadingOrder()
    {
        FakeViewScope views;
        seedTopicWithRecords(QStringLiteral("甲"), 3);
        MainWindowFixture f(m_server);
        QVERIFY(logInActive(f));
        f.clickDrawerItem(QStringLiteral("  甲"));
        QVERIFY(activate(f.window()));
        auto *tabs = f.window()->chatPage()->findChild<QTabWidget *>(QStringLiteral("m_tabWidget"));
        // Tab 1 and tab 2 of the chat page's tab widget, the record and topic settings.
        for (const int tab : {1, 2}) {
            tabs->setCurrentIndex(tab);
            tabs->tabBar()->setFocus(Qt::OtherFocusReason);
            QList<QRect> places;
            // At most 40 Tabs; reaching the drawer button ends the round, and every earlier stop
            // must lie inside the current tab.
            for (int i = 0; i < 40; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QWidget *focus = QApplication::focusWidget();
                QVERIFY(focus && focus->isVisible());
                if (focus->objectName() == QLatin1String("toolkitui_drawerToggle"))
                    break;
                QVERIFY2(tabs->currentWidget()->isAncestorOf(focus), qPrintable(focus->objectName()));
                // Each stop's rectangle in window coordinates, so stops from different parents
                // compare.
                places << QRect(focus->mapTo(f.window(), QPoint()), focus->size());
            }
            // At least two stops, so there is a pair to compare.
            QVERIFY(places.size() >= 2);
            for (qsizetype i = 1; i < places.size(); ++i) {
                const QRect &before = places.at(i - 1);
                const QRect &after = places.at(i);
                // A stop is in reading order when its centre lies below the previous stop's
                // bottom, or when its centre is not above the previous top and its left edge is
                // further right: after a stop at y 100–120, x 10, a centre at y 110 with left 200
                // counts as the same row, a centre at y 150 as the next row.
                const bool nextRow = after.center().y() > before.bottom();
                const bool sameRowOnRight = after.center().y() >= before.top() && after.left() > before.left();
                QVERIFY2(nextRow || sameRowOnRight, qPrintable(QStringLiteral("tab %1, stop %2").arg(tab).arg(i)));
            }
        }
    }

    void shortcutListFromF1AndTheStatusBar()
    {
        FakeViewScope views;
        MainWindowFixture f(m_server);
        QVERIFY(QTest::qWaitForWindowActive(f.window()));
        TestSupport::DialogDriver dialogs;
        QStringList texts;
        bool closedByEscape = false;
        // Records the title and every label's text, then presses Esc; when the dialog is still
        // visible it is rejected so the test can go on, and closedByEscape keeps the result.
        const auto readList = [&texts, &closedByEscape](QDialog *dialog) {
            texts << dialog->windowTitle();
            for (const QLabel *label : dialog->findChildren<QLabel *>())
                texts << label->text();
            QTest::keyClick(dialog, Qt::Key_Escape);
            closedByEscape = !dialog->isVisible();
            if (!closedByEscape)
                dialog->reject();
        };
        dialogs.queueHandler(readList);
        QTest::keyClick(f.window(), Qt::Key_F1);
        // Up to 5 s for the first dialog from F1.
        QVERIFY(dialogs.waitForCount(1, 5000));
        QVERIFY(closedByEscape);
        // QStringList::contains matches whole entries, so each shortcut must be the full text of a
        // label or of the title.
        for (const char *text : {"快捷键", "Ctrl+F", "搜索", "Ctrl+N", "Esc", "Ctrl+Enter", "Ctrl+0", "F1"})
            QVERIFY2(texts.contains(QString::fromUtf8(text)), text);

        texts.clear();
        dialogs.queueHandler(readList);
        // The status bar button opens the same list; the count of 2 covers both dialogs.
        f.window()->findChild<QPushButton *>(QStringLiteral("shortcutListButton"))->click();
        QVERIFY(dialogs.waitForCount(2, 5000));
        QVERIFY(texts.contains(QStringLiteral("Ctrl+F")));
    }
};

QM_TEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
