/*
 * Brings the program up and down in order: an optional splash, then the service registry (logger,
 * settings, crypto, API client, chat manager), theme and text size tied both ways to the settings,
 * then the main window. The constructor publishes the instance and its context in statics that the
 * static service() look-ups read, and the destructor clears them. Calls are expected as initialize
 * (or initServices then initUi), show, then shutdown, which removes the window before the
 * services.
 */
#include "app/Application.h"

#include "framework/logging/LogStream.h"
#include "framework/logging/Logger.h"

#include "chat/ChatManager.h"
#include "framework/ConfigError.h"
#include "platform/PrivateFiles.h"
#include "services/ApiClient.h"
#include "services/AppSettings.h"
#include "services/ConfigRecovery.h"
#include "services/Crypto.h"
#include "toolkitui/StartupSplash.h"
#include "toolkitui/ThemeManager.h"
#include "ui/window/MainWindow.h"

#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

Application::Application(QObject *parent)
    : QObject(parent)
    , m_context(new Framework::AppContext(this))
{
    // A second Application would overwrite both statics, and look-ups would then reach its
    // registry.
    s_instance = this;
    s_context = m_context;
}

Application::~Application()
{
    // Cleared before the deletes, so service() calls made while the window or services are
    // destroyed return null instead of reaching a context being freed.
    s_instance = nullptr;
    s_context = nullptr;
    // After shutdown() this pointer is null and the delete does nothing; otherwise the window
    // still goes before the context whose services it uses.
    delete m_mainWindow;
    delete m_splash;
    delete m_context;
}

ToolkitUI::SplashOptions Application::createSplashOptions()
{
    ToolkitUI::SplashOptions options;
    options.title = QStringLiteral("岚舟");
    options.logoText = QStringLiteral("岚");
    options.logo = QPixmap(QStringLiteral(":/icons/app_icon.png"));
    // The .ico at 128×128 is used when the PNG resource is missing or cannot be read.
    if (options.logo.isNull())
        options.logo = QIcon(QStringLiteral(":/Quillmarsh.ico")).pixmap(128, 128);
    options.background = QColor(14, 18, 32);
    options.titleColor = QColor(235, 239, 245);
    options.mutedColor = QColor(150, 162, 180);
    options.borderColor = QColor(40, 52, 72);
    return options;
}

bool Application::initialize()
{
    // With the splash off, m_splash stays null, and show() and registerSettings skip it.
    if (s_splashEnabled) {
        const ToolkitUI::SplashOptions options = createSplashOptions();
        ToolkitUI::StartupSplash::setDefaultOptions(options);
        delete m_splash;
        m_splash = new ToolkitUI::StartupSplash(options);
        m_splash->showCentered();
    }
    // On failure initUi never runs, so mainWindow() stays null; shutdown() copes with that.
    if (!initServices())
        return false;
    initUi();
    return true;
}

bool Application::initServices()
{
    // Files of earlier versions (settings with the password, logs, copies) may be readable by all.
    Platform::PrivateFiles::tightenFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Registered first: registerSettings logs through it.
    Logger *logger = m_context->registerService<Logger>();
    if (!registerSettings(logger))
        return false;
    // The logger is looked up at each failure rather than captured, so a failure after the
    // registry is gone finds null.
    connect(service<AppSettings>(), &AppSettings::saveFailed, this, [](const QString &reason) {
        Logger *current = service<Logger>();
        LogStream(current, Logger::Error, QStringLiteral("无法保存设置: %1")).arg(AppSettings::configPath());
        LogStream(current, Logger::Error, QStringLiteral("原因: %1")).arg(reason);
    });
    m_context->registerService<Crypto>();
    m_context->registerService<ApiClient, Logger, AppSettings>();
    m_context->registerService<ChatManager, Logger>();
    // Runs only after every service is registered.
    m_context->initializeAll();
    LogStream(logger, Logger::Info, QStringLiteral("岚舟 AI 对话客户端启动..."));
    LogStream(logger, Logger::Info, QStringLiteral("Qt 版本: %1")).arg(QString::fromLatin1(qVersion()));

    auto *themes = ToolkitUI::ThemeManager::instance();
    AppSettings *settings = service<AppSettings>();
    // Set before the themeChanged connection below, so this first change is not written back to
    // the settings.
    themes->setThemeMode(settings->isDarkTheme() ? ToolkitUI::ThemeManager::Dark : ToolkitUI::ThemeManager::Light);
    connect(themes, &ToolkitUI::ThemeManager::themeChanged, this, [](ToolkitUI::ThemeManager::ThemeMode mode) {
        // A change that arrives after the settings service is gone finds null and is not stored.
        if (AppSettings *current = service<AppSettings>())
            current->setDarkTheme(mode == ToolkitUI::ThemeManager::Dark);
    });
    // The text size likewise: chosen in the settings or by its shortcuts, stored here.
    themes->setFontSizeLevel(settings->fontSizeLevel());
    connect(themes, &ToolkitUI::ThemeManager::fontSizeChanged, this, [](int level) {
        if (AppSettings *current = service<AppSettings>())
            current->setFontSizeLevel(level);
    });
    LogStream(logger, Logger::Info, QStringLiteral("服务层初始化完成"));
    return true;
}

// A "config.json" that cannot be read is copied aside and the defaults are used; the person is told
// once the window is up. When not even the copy can be made, the person is told now and start-up
// ends: going on would overwrite the only copy of their settings.
bool Application::registerSettings(Logger *logger)
{
    // AppSettings throws ConfigError when config.json cannot be read.
    try {
        m_context->registerService<AppSettings>();
        return true;
    } catch (const Framework::ConfigError &error) {
        const ConfigRecovery recovery = ConfigRecovery::setAside(AppSettings::configPath(), error);
        LogStream(logger, Logger::Warning, QStringLiteral("配置文件无法读取: %1")).arg(recovery.reason);
        if (recovery.ok) {
            // Registered again once the unreadable file is set aside, so this time it starts from
            // the defaults.
            m_context->registerService<AppSettings>();
            // Kept until show(), which shows it over the main window.
            m_settingsWarning = recovery.message();
            LogStream(logger, Logger::Warning, QStringLiteral("配置文件无法读取，已备份到 %1")).arg(recovery.copyPath);
            return true;
        }
        LogStream(logger, Logger::Error, QStringLiteral("配置文件无法备份，程序退出: %1")).arg(recovery.failure);
        // Hidden so the critical box is not covered by the splash.
        if (m_splash)
            m_splash->hide();
        QMessageBox::critical(nullptr, QStringLiteral("错误"), recovery.message());
        return false;
    }
}

void Application::initUi()
{
    Logger *logger = service<Logger>();
    LogStream(logger, Logger::Info, QStringLiteral("initUi: 开始创建 MainWindow"));
    // A second initUi replaces the window rather than leaking it.
    delete m_mainWindow;
    MainWindowServices services;
    services.logger = logger;
    services.settings = service<AppSettings>();
    services.api = service<ApiClient>();
    services.chatManager = service<ChatManager>();
    services.markPlace = [](const QString &place) {
        // contextText() dereferences s_context without a check, so the callback writes nothing
        // once the Application is gone.
        if (s_context)
            contextText() = place;
    };
    m_mainWindow = new MainWindow(services);
    LogStream(logger, Logger::Info, QStringLiteral("initUi: MainWindow 创建完成"));
    LogStream(logger, Logger::Info, QStringLiteral("UI 初始化完成"));
}

void Application::show()
{
    Logger *logger = service<Logger>();
    LogStream(logger, Logger::Info, QStringLiteral("show: 开始显示窗口"));
    if (m_mainWindow)
        m_mainWindow->show();
    LogStream(logger, Logger::Info, QStringLiteral("show: show() 返回"));
    LogStream(logger, Logger::Info, QStringLiteral("主窗口已显示"));
    if (m_splash) {
        // The splash hands over to the window, which is null here when initUi has not run.
        m_splash->finish(m_mainWindow);
        LogStream(logger, Logger::Info, QStringLiteral("启动屏交接完成"));
    }
    if (!m_settingsWarning.isEmpty()) {
        // The zero-delay timer opens the box from the event loop after the window is shown.
        // Because the window is the context, the box is dropped if the window is destroyed first.
        QTimer::singleShot(0, m_mainWindow, [window = m_mainWindow, text = m_settingsWarning] {
            QMessageBox::warning(window, ConfigRecovery::title(), text);
        });
        // Cleared so that a later show() does not repeat the warning.
        m_settingsWarning.clear();
    }
}

void Application::bringToFront()
{
    Logger *logger = service<Logger>();
    if (!m_mainWindow) {
        LogStream(logger, Logger::Info, QStringLiteral("另一次启动请求显示窗口，窗口尚未创建"));
        return;
    }
    // Only the minimized bit is removed, so a maximized or full-screen state survives.
    m_mainWindow->setWindowState((m_mainWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
    LogStream(logger, Logger::Info, QStringLiteral("另一次启动请求显示窗口，已将主窗口置于前台"));
}

// The window and its pages hold pointers to the services: it goes first, after its final saves
// (closing it saves, unless it was already closed), then the services in their own order.
void Application::shutdown()
{
    if (m_mainWindow) {
        // A hidden window is not closed again, so its close-time saves are not repeated.
        if (m_mainWindow->isVisible())
            m_mainWindow->close();
        delete m_mainWindow;
        m_mainWindow = nullptr;
    }
    // The services go only after nothing that points to them remains.
    m_context->shutdown();
}
