#pragma once

#include "toolkitui/AppShell.h"

#include <QString>

#include <functional>

class ApiClient;
class AppSettings;
class ChatManager;
class ChatPageWidget;
class DrawerTopics;
class GlobalSearchPanel;
class Logger;
class LoginWidget;
class MChatUnit;
class OverviewWidget;

// What the window works with, handed over by whoever makes it.
struct MainWindowServices
{
    Logger *logger = nullptr;
    AppSettings *settings = nullptr;
    ApiClient *api = nullptr;
    ChatManager *chatManager = nullptr;
    // Records where the person is ("页面=概览"), for a crash report.
    std::function<void(const QString &)> markPlace;
};

// The one top-level window: the login page, the overview and the chat page in the shell's page
// stack, the drawer's topic list, and the way back to a safe state after a crash.
class MainWindow : public ToolkitUI::AppShell
{
    Q_OBJECT
public:
    enum Page { LoginPage = 0, OverviewPage = 1, ChatPage = 2 };

    explicit MainWindow(const MainWindowServices &services, QWidget *parent = nullptr);
    ~MainWindow() override;

    void setupServices();

    LoginWidget *loginPage() const { return m_loginPage; }
    OverviewWidget *overviewPage() const { return m_overviewPage; }
    // Made after the first paint, or here when asked for earlier.
    ChatPageWidget *chatPage();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void onLoginSucceeded(const QString &userName);
    void onLogoutRequested();
    void onOverviewRequested();
    void onChatSelected(MChatUnit *unit);

private:
    void onChatDataLoaded();
    bool isLoadingChatData() const;
    void showTitle(const QString &text);
    void showTopicTitle(const MChatUnit *unit);
    void markPage(const QString &marker);
    void closeDrawer();
    void fillSidebarHeader();
    void listTopicsInDrawer();
    void markCurrentTopic();
    void connectDataNotices();
    void recoverAfterCrash();
    void finishRecovery();
    bool isWaitingForAnswer() const;
    // The search over all topics at the top of the drawer (MainWindowSearch.cpp).
    void setUpGlobalSearch();
    void showGlobalSearch();
    void openSearchHit(const QString &topicGuid, const QString &recordGuid);

    Logger *m_logger = nullptr;
    AppSettings *m_settings = nullptr;
    ApiClient *m_api = nullptr;
    ChatManager *m_chatManager = nullptr;
    std::function<void(const QString &)> m_markPlace;

    LoginWidget *m_loginPage = nullptr;
    OverviewWidget *m_overviewPage = nullptr;
    ChatPageWidget *m_chatPage = nullptr;

    bool m_firstLoadDone = false;
    bool m_recovering = false;
    bool m_loginWaitingForData = false;
    QString m_waitingUserName;
    GlobalSearchPanel *m_globalSearch = nullptr;
    DrawerTopics *m_drawerTopics = nullptr;
};
