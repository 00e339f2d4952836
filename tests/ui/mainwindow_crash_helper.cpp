// Starts the client's window in a private profile, keeps an unsaved topic open, faults inside the
// guarded event loop and prints what the window looks like after the recovery.
#include "app/Application.h"
#include "framework/crashguard/CrashGuard.h"
#include "framework/crashguard/SafeApplication.h"
#include "framework/logging/Logger.h"
#include "chat/ChatManager.h"
#include "chat/MChatUnit.h"
#include "tests/support/FaultTriggers.h"
#include "tests/support/TempProfile.h"
#include "ui/chatpage/ChatPageWidget.h"
#include "ui/chatpage/conversation/ConversationWidget.h"
#include "ui/window/MainWindow.h"
#include "ui/chatpage/records/RecordWidget.h"
#include "ui/chatpage/settings/SettingsWidget.h"

#include <QStackedWidget>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    TestSupport::TempProfile profile;
    CrashGuard::installUnhandledExceptionFilter();
    CrashGuard::installMessageHandler();
    CrashGuard::installCrtHandlers();
    SafeApplication app(argc, argv);
    TestSupport::setApplicationIdentity();

    int exitCode = 0;
    {
        Application::setSplashEnabled(false);
        Application application;
        application.initServices();
        auto *store = Application::service<ChatManager>();
        store->createChatUnit(QStringLiteral("saved"));
        application.initUi();
        application.show();
        MainWindow *window = application.mainWindow();

        const auto report = [window, store] {
            auto *stack = window->findChild<QStackedWidget *>(QStringLiteral("toolkitui_contentStack"));
            QStringList titles;
            for (const MChatUnit *unit : store->chatUnits())
                titles << unit->chatTitle();
            // Neither the page nor any of its tabs may still hold a topic.
            const ChatPageWidget *page = window->chatPage();
            const bool held = page->chatUnit() || page->conversationWidget()->chatUnit() ||
                              page->recordWidget()->chatUnit() || page->settingsWidget()->chatUnit();
            std::printf("RESULT page=%d topics=%s chat=%s title=%s\n", stack->currentIndex(),
                        qPrintable(titles.join(QLatin1Char(','))), held ? "set" : "none",
                        qPrintable(window->windowTitle()));
            std::fflush(stdout);
            QCoreApplication::exit(0);
        };
        QObject::connect(
            store, &ChatManager::dataLoaded, window,
            [window, store] {
                MChatUnit *topic = store->chatUnits().constFirst();
                QMetaObject::invokeMethod(window, "onChatSelected", Q_ARG(MChatUnit *, topic));
                QTimer::singleShot(0, window, [store, topic] {
                    store->waitForSaves(); // what the choice saved is on disk
                    // Held only in memory: the reload after the crash must drop it.
                    topic->setChatTitle(QStringLiteral("changed in memory"));
                    TestSupport::writeThroughNull();
                });
            },
            Qt::SingleShotConnection);
        // Reported once the window says it recovered, a turn later.
        QObject::connect(Application::service<Logger>(), &Logger::logMessage, window,
                         [window, report](Logger::LogLevel, const QString &line) {
                             if (line == QStringLiteral("已从崩溃中自动恢复到安全状态"))
                                 QTimer::singleShot(0, window, report);
                         });
        exitCode = CrashGuard::guardedExec();
        application.shutdown();
    }
    return exitCode;
}
