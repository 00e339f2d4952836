/*
 * Runs the real Application for UI tests against an in-process chat server: the constructor writes
 * the config file with the server's address and starts the application without a splash, and the
 * destructor closes the main window before shutting down. The helpers find shell widgets by object
 * name (content stack, title label, sidebar list, login fields, the overview's topic form, the
 * service dialog's tables) and act on them, with waitForPage polling currentPage.
 * createTopicWithModel chains several of them: it creates a topic, waits for the chat page,
 * answers the service dialog through a DialogDriver and checks the model the topic ended up with.
 */
#include "tests/ui/MainWindowFixture.h"

#include "chat/MChatUnit.h"
#include "services/AppSettings.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/EventWait.h"
#include "toolkitui/TitleBar.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/window/MainWindow.h"
#include "ui/overview/OverviewWidget.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

MainWindowFixture::MainWindowFixture(StandIn::StandInServer &server, const QByteArray &extraSettings)
{
    // The folder is made first because QFile does not create missing parent folders.
    QDir().mkpath(QFileInfo(configPath()).absolutePath());
    QFile config(configPath());
    if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // The JSON is built by concatenation with no escaping, so extraSettings must already be
        // one or more formatted members; for example "\"a\": 1" gives {"serverAddress": "...",
        // "a": 1}. If the file cannot be opened nothing is written and the application starts with
        // whatever config is already there.
        QByteArray json = "{\"serverAddress\": \"" + server.baseUrl().toUtf8() + "\"";
        if (!extraSettings.isEmpty())
            json += ", " + extraSettings;
        config.write(json + "}");
    }
    config.close();
    // The splash setting must be made before the Application is constructed and initialized.
    Application::setSplashEnabled(false);
    m_application = std::make_unique<Application>();
    m_application->initialize();
    m_application->show();
}

MainWindowFixture::~MainWindowFixture()
{
    // The main window is closed only when one exists; shutdown runs either way.
    if (m_application->mainWindow())
        m_application->mainWindow()->close();
    m_application->shutdown();
    m_application.reset();
}

MainWindow *MainWindowFixture::window() const
{
    return m_application->mainWindow();
}

int MainWindowFixture::currentPage() const
{
    auto *stack = window()->findChild<QStackedWidget *>(QStringLiteral("toolkitui_contentStack"));
    // A missing stack gives -1, which matches no page, so waitForPage then runs to its time-out.
    return stack ? stack->currentIndex() : -1;
}

QString MainWindowFixture::title() const
{
    const auto *label = window()->findChild<QLabel *>(QStringLiteral("toolkitui_titleLabel"));
    const QString shown = label ? label->text() : QString();
    // One comparison checks two things: the title bar label and the window title must agree, or a
    // marker text comes back that no expected title equals. A missing label reads as an empty
    // string.
    return shown == window()->windowTitle() ? shown : QStringLiteral("<title bar and window differ>");
}

QStringList MainWindowFixture::drawerItems() const
{
    QStringList texts;
    if (auto *list = window()->findChild<QListWidget *>(QStringLiteral("toolkitui_sidebarList"))) {
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
    }
    return texts;
}

void MainWindowFixture::clickDrawerItem(const QString &text)
{
    auto *list = window()->findChild<QListWidget *>(QStringLiteral("toolkitui_sidebarList"));
    // Without an exact match nothing is clicked; callers notice through the page not changing.
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty())
        return;
    // Scrolling first keeps the item's visual rectangle inside the viewport, so the click at its
    // centre lands on it.
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
}

bool MainWindowFixture::logIn(const QString &user, const QString &password)
{
    window()->findChild<QLineEdit *>(QStringLiteral("m_usernameEdit"))->setText(user);
    window()->findChild<QLineEdit *>(QStringLiteral("m_passwordEdit"))->setText(password);
    window()->findChild<QPushButton *>(QStringLiteral("m_loginButton"))->click();
    // The overview is awaited for the default 5000 ms; if it never shows, the chat page is checked
    // with a zero time-out, so a log-in that lands straight on the chat page also counts.
    return waitForPage(MainWindow::OverviewPage) || waitForPage(MainWindow::ChatPage, 0);
}

bool MainWindowFixture::waitForPage(int page, int timeoutMs) const
{
    return TestSupport::waitUntil([&] { return currentPage() == page; }, timeoutMs);
}

QString MainWindowFixture::configPath()
{
    return AppSettings::configPath();
}

QString MainWindowFixture::chatDataPath()
{
    // The path follows the application's data location, so it depends on the application identity
    // the test has set.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/mChatData.json");
}

QByteArray MainWindowFixture::readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

MChatUnit *MainWindowFixture::createTopicWithModel(const QString &title)
{
    OverviewWidget *overview = window()->overviewPage();
    overview->findChild<QLineEdit *>(QStringLiteral("m_ctNameEdit"))->setText(title);
    overview->findChild<QPushButton *>(QStringLiteral("m_ctConfirmBtn"))->click();
    if (!waitForPage(MainWindow::ChatPage))
        return nullptr;
    ConversationWidget *conversation = window()->chatPage()->conversationWidget();
    TestSupport::DialogDriver dialogs;
    bool chosen = false;
    // The handler is queued before the click that opens the dialog, so it is ready whenever the
    // dialog appears.
    dialogs.queueHandler([&](QDialog *dialog) {
        // The && stops at a missing service row without seeking the model; confirm is clicked
        // either way so the dialog always closes.
        chosen = chooseRow(dialog->findChild<QTableWidget *>(QStringLiteral("svcTable")), QStringLiteral("岚舟通用")) &&
                 chooseRow(dialog->findChild<QTableWidget *>(QStringLiteral("mdlTable")), QStringLiteral("岚·专业"));
        dialog->findChild<QPushButton *>(QStringLiteral("confirmBtn"))->click();
    });
    conversation->findChild<QPushButton *>(QStringLiteral("m_selectServiceBtn"))->click();
    // The dialog may take up to 10 s to be handled; a handled dialog with chosen false still
    // counts as failure, because a row was missing.
    if (!dialogs.waitForCount(1, 10000) || !chosen)
        return nullptr;
    MChatUnit *topic = conversation->chatUnit();
    // The topic's selected model id, not the shown model name, is compared, so this proves the
    // dialog's choice reached the topic.
    return topic && topic->selectedModel() == QLatin1String("lan-pro") ? topic : nullptr;
}

bool chooseRow(QTableWidget *table, const QString &text)
{
    // Only column 0 is compared, rows without an item there are skipped, and the first matching
    // row wins.
    for (int row = 0; row < table->rowCount(); ++row) {
        if (table->item(row, 0) && table->item(row, 0)->text() == text) {
            table->setCurrentCell(row, 0);
            return true;
        }
    }
    return false;
}
