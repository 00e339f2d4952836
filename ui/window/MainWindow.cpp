#include "ui/window/MainWindow.h"

#include "framework/crashguard/CrashGuard.h"
#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "chat/TopicListModel.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "toolkitui/DrawerHost.h"
#include "toolkitui/SidebarWidget.h"
#include "toolkitui/TitleBar.h"
#include "ui/window/AfterFirstPaint.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/window/DataNotices.h"
#include "ui/window/DrawerTopics.h"
#include "ui/login/LoginWidget.h"
#include "ui/overview/OverviewWidget.h"
#include "ui/overview/TopicPins.h"
#include "ui/window/WindowShortcuts.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>

#include <utility>

namespace {
const QString kAppTitle = QStringLiteral("岚舟");
constexpr int kNoticeMs = 4000;
} // namespace

MainWindow::MainWindow(const MainWindowServices &services, QWidget *parent)
    : ToolkitUI::AppShell(parent)
    , m_logger(services.logger)
    , m_settings(services.settings)
    , m_api(services.api)
    , m_chatManager(services.chatManager)
    , m_markPlace(services.markPlace)
{
    LogStream(m_logger, Logger::Info, QStringLiteral("MW: 构造开始"));
    // Present from the start, so the first notice does not shift the pages.
    statusBar()->setObjectName(QStringLiteral("mainStatusBar"));

    m_loginPage = new LoginWidget(m_logger, m_settings, m_api);
    addPage(m_loginPage);
    LogStream(m_logger, Logger::Info, QStringLiteral("MW: LoginWidget 创建完成"));

    m_overviewPage = new OverviewWidget(m_logger, m_settings, m_chatManager);
    addPage(m_overviewPage);
    LogStream(m_logger, Logger::Info, QStringLiteral("MW: Overview 创建完成"));

    // The chat page starts the web engine: made once the login page is on screen.
    AfterFirstPaint::call(m_loginPage, [this] { chatPage(); });

    initDrawer();
    LogStream(m_logger, Logger::Info, QStringLiteral("MW: initDrawer 完成"));

    if (sidebar) {
        fillSidebarHeader();
        listTopicsInDrawer();
        setUpGlobalSearch();
        LogStream(m_logger, Logger::Info, QStringLiteral("MW: Sidebar 设置完成"));
    }

    if (drawerHost)
        connect(drawerHost, &ToolkitUI::DrawerHost::opened, this, [this] {
            if (titleBar)
                titleBar->raise();
        });
    connect(m_loginPage, &LoginWidget::loginSucceeded, this, &MainWindow::onLoginSucceeded);
    connect(m_overviewPage, &OverviewWidget::logoutRequested, this, &MainWindow::onLogoutRequested);
    connect(m_overviewPage, &OverviewWidget::topicOpened, this, &MainWindow::onChatSelected);
    connect(m_overviewPage, &OverviewWidget::chatCreated, this, &MainWindow::onChatSelected);
    connect(m_chatManager, &ChatManager::dataLoaded, this, &MainWindow::onChatDataLoaded);
    connect(this, &AppShell::pageChanged, this, &MainWindow::markCurrentTopic);

    connectDataNotices();
    new WindowShortcuts(this, [this] { onOverviewRequested(); });
    setupServices();
    LogStream(m_logger, Logger::Info, QStringLiteral("MW: setupServices 完成"));

    showTitle(kAppTitle); // the login page comes first

    CrashGuard::setRecoveryHandler([window = QPointer<MainWindow>(this)] {
        if (window)
            window->recoverAfterCrash();
    });
    LogStream(m_logger, Logger::Info, QStringLiteral("MW: 构造器全部完成"));
}

MainWindow::~MainWindow()
{
    CrashGuard::setRecoveryHandler({});
}

ChatPageWidget *MainWindow::chatPage()
{
    if (!m_chatPage) {
        m_chatPage = new ChatPageWidget(m_logger, m_settings, m_api, m_chatManager);
        addPage(m_chatPage);
        LogStream(m_logger, Logger::Info, QStringLiteral("MW: ChatPage 创建完成"));
    }
    return m_chatPage;
}

// The chat data loads while the login page shows; what needs the topics waits for dataLoaded.
void MainWindow::setupServices()
{
    if (m_chatManager)
        m_chatManager->startLoading();
    else
        onChatDataLoaded();
}

void MainWindow::onChatDataLoaded()
{
    finishRecovery();
    if (!m_firstLoadDone) {
        m_firstLoadDone = true;
        LogStream(m_logger, Logger::Info, QStringLiteral("服务初始化完成，加载了 %1 个话题"))
            .arg(m_chatManager ? m_chatManager->chatUnits().size() : 0);
    }
    if (m_loginWaitingForData) {
        m_loginWaitingForData = false;
        statusBar()->clearMessage();
        onLoginSucceeded(std::exchange(m_waitingUserName, QString()));
    }
}

bool MainWindow::isLoadingChatData() const
{
    return m_chatManager && m_chatManager->isLoading();
}

// Damaged files and failed saves reach the person, not only the log.
void MainWindow::connectDataNotices()
{
    auto *notices = new DataNotices(this);
    if (m_chatManager) {
        const QString dataPath = m_chatManager->dataFilePath();
        connect(m_chatManager, &ChatManager::dataDamaged, notices,
                [notices, dataPath](const QString &keptCopy) { notices->chatDataDamaged(dataPath, keptCopy); });
        connect(m_chatManager, &ChatManager::linkSetAside, notices, &DataNotices::linkSetAside);
        connect(m_chatManager, &ChatManager::saveFailed, notices,
                [notices, dataPath] { notices->chatSaveFailed(dataPath); });
    }
    if (m_settings) {
        connect(m_settings, &AppSettings::saveFailed, notices,
                [notices] { notices->settingsSaveFailed(AppSettings::configPath()); });
    }
}

void MainWindow::fillSidebarHeader()
{
    sidebar->setTitle(kAppTitle);
    sidebar->addItem(QStringLiteral("从这里开始"), [this] { onOverviewRequested(); });
    sidebar->addSeparator();
}

// The drawer lists the store's topics as they are, whichever page changed them. Each row keeps the
// topic's GUID, never the pointer: the topic may be gone when it is clicked.
void MainWindow::listTopicsInDrawer()
{
    if (!m_chatManager)
        return;
    m_drawerTopics = new DrawerTopics(m_chatManager->topicModel(), this);
    ToolkitUI::SidebarWidget::ModelRows rows;
    rows.textPrefix = QStringLiteral("  ");
    rows.markRole = DrawerTopics::ShownRole;
    rows.activated = [this](const QModelIndex &index) {
        const QString guid = index.data(TopicListModel::GuidRole).toString();
        if (MChatUnit *found = m_chatManager ? m_chatManager->findChatUnit(guid) : nullptr)
            onChatSelected(found);
    };
    rows.menu = [this](const QModelIndex &index, QMenu &menu) {
        TopicPins::addMenuAction(menu, m_chatManager, index.data(TopicListModel::GuidRole).toString());
    };
    sidebar->setModel(m_drawerTopics, std::move(rows));
}

// The drawer marks the topic the chat page shows, however it was opened; on the other pages none.
void MainWindow::markCurrentTopic()
{
    if (!m_drawerTopics)
        return;
    const MChatUnit *shown = currentPage() == ChatPage && m_chatPage ? m_chatPage->chatUnit() : nullptr;
    m_drawerTopics->setShownTopic(shown ? shown->chatGuid() : QString());
}

void MainWindow::onLoginSucceeded(const QString &userName)
{
    if (isLoadingChatData()) {
        // The log-in was quicker than the load: the drawer, the overview and the last topic need it.
        m_loginWaitingForData = true;
        m_waitingUserName = userName;
        statusBar()->showMessage(QStringLiteral("正在加载聊天记录，请稍候…"));
        LogStream(m_logger, Logger::Info, QStringLiteral("MW: 登录成功，等待聊天数据加载完成"));
        return;
    }
    m_overviewPage->setAccountName(userName);
    setDrawerToggleVisible(true);
    markPage(QStringLiteral("页面=登录成功处理"));
    LogStream(m_logger, Logger::Info, QStringLiteral("L:1 开始处理登录成功"));
    m_overviewPage->showCreateTab();

    const QString lastGuid = m_chatManager ? m_chatManager->currentChatUnitGUID() : QString();
    MChatUnit *last = lastGuid.isEmpty() ? nullptr : m_chatManager->findChatUnit(lastGuid);
    if (last) {
        chatPage()->setChatUnit(last);
        setCurrentPage(ChatPage);
        showTopicTitle(last);
        LogStream(m_logger, Logger::Info, QStringLiteral("已恢复到上次的话题: %1")).arg(last->chatTitle());
    } else {
        setCurrentPage(OverviewPage);
        showTitle(kAppTitle);
    }
    LogStream(m_logger, Logger::Info, QStringLiteral("用户已登录，显示主界面"));
}

void MainWindow::onChatSelected(MChatUnit *unit)
{
    if (!unit)
        return;
    // The topic whose answer is awaited can always be chosen, also when none is on show.
    if (isWaitingForAnswer() && unit->chatGuid() != chatPage()->conversationWidget()->askingGuid()) {
        statusBar()->showMessage(QStringLiteral("等待回答中，暂不能切换话题"), kNoticeMs);
        closeDrawer();
        return;
    }
    markPage(QStringLiteral("页面=话题:%1").arg(unit->chatTitle()));
    chatPage()->setChatUnit(unit);
    setCurrentPage(ChatPage);
    showTopicTitle(unit);
    if (m_chatManager)
        m_chatManager->setCurrentChatUnitGUID(unit->chatGuid());
    if (m_settings)
        m_settings->save();
    closeDrawer();
}

void MainWindow::onOverviewRequested()
{
    markPage(QStringLiteral("页面=概览"));
    m_overviewPage->showCreateTab();
    setCurrentPage(OverviewPage);
    showTitle(kAppTitle);
    closeDrawer();
}

void MainWindow::onLogoutRequested()
{
    if (isWaitingForAnswer()) {
        statusBar()->showMessage(QStringLiteral("等待回答中，暂不能退出登录"), kNoticeMs);
        return;
    }
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("退出登录"));
    box.setIcon(QMessageBox::Question);
    box.setText(QStringLiteral("确定要退出当前账号吗？"));
    QPushButton *logout = box.addButton(QStringLiteral("退出登录"), QMessageBox::DestructiveRole);
    logout->setProperty("danger", true);
    logout->style()->unpolish(logout);
    logout->style()->polish(logout);
    QPushButton *cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.exec();
    if (box.clickedButton() != logout)
        return;

    LogStream(m_logger, Logger::Info, QStringLiteral("用户退出登录"));
    if (m_chatManager) {
        m_chatManager->saveData();
        m_chatManager->waitForSaves();
    }
    if (m_settings) {
        m_settings->setAuthCode(QString());
        m_settings->setRemember(false);
        m_settings->setUserName(QString());
        m_settings->setPassword(QString());
        m_settings->save();
    }
    // The next log-in, registration or appeal must not go out under the old account.
    if (m_api)
        m_api->clearIdentity();
    if (m_chatPage)
        m_chatPage->setChatUnit(nullptr);
    m_overviewPage->setAccountName(QString());
    closeDrawer();
    setDrawerToggleVisible(false);
    m_loginPage->resetForm();
    setCurrentPage(LoginPage);
    showTitle(kAppTitle);
    markPage(QStringLiteral("页面=登录"));
}

// Settings are written on every change, the chat data within moments of one: closing writes only
// what is still missing, and leaves files that did not change alone.
void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_settings && m_settings->hasUnsavedChanges())
        m_settings->save();
    if (m_chatManager) {
        m_chatManager->saveData();
        m_chatManager->waitForSaves();
    }
    LogStream(m_logger, Logger::Info, QStringLiteral("应用关闭，已保存所有数据"));
    QWidget::closeEvent(event);
}

// Runs after the guarded loop caught a crash: back to the overview at once, with the data as it
// was last saved once the worker has read it. The reload first writes the saves requested before
// the crash (so nothing stale is read) and nothing else, so a state the crash left only in memory
// never reaches the file.
void MainWindow::recoverAfterCrash()
{
    if (m_chatPage)
        m_chatPage->setChatUnit(nullptr);
    setCurrentPage(OverviewPage);
    if (m_loginWaitingForData) {
        // The log-in stands; the recovery shows the overview instead of the last topic.
        m_loginWaitingForData = false;
        statusBar()->clearMessage();
        m_overviewPage->setAccountName(std::exchange(m_waitingUserName, QString()));
        setDrawerToggleVisible(true);
    }
    m_overviewPage->showCreateTab();
    showTitle(kAppTitle);
    m_recovering = true;
    if (m_chatManager)
        m_chatManager->reload();
    if (!isLoadingChatData()) {
        finishRecovery();
        return;
    }
    // The lists are empty until the topics are back; what needs them waits, as at start-up.
    statusBar()->showMessage(QStringLiteral("正在加载聊天记录，请稍候…"));
}

void MainWindow::finishRecovery()
{
    if (!std::exchange(m_recovering, false))
        return;
    statusBar()->clearMessage();
    LogStream(m_logger, Logger::Info, QStringLiteral("已从崩溃中自动恢复到安全状态"));
}

bool MainWindow::isWaitingForAnswer() const
{
    return m_chatPage && m_chatPage->conversationWidget()->isWaiting();
}

void MainWindow::showTitle(const QString &text)
{
    if (titleBar)
        titleBar->setTitle(text);
    setWindowTitle(text);
}

void MainWindow::showTopicTitle(const MChatUnit *unit)
{
    showTitle(kAppTitle + QStringLiteral(" - ") + unit->chatTitle());
}

void MainWindow::markPage(const QString &marker)
{
    if (m_markPlace)
        m_markPlace(marker);
}

void MainWindow::closeDrawer()
{
    if (drawerHost && drawerHost->isOpen())
        drawerHost->close();
}
