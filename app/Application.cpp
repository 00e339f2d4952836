#include "app/Application.h"

#include "app/logging/LogStream.h"
#include "app/logging/Logger.h"

#include <QWidget>
#include <QtGlobal>

Application::Application(QObject *parent)
    : QObject(parent)
    , m_context(new Framework::AppContext(this))
{
    s_instance = this;
}

Application::~Application()
{
    s_instance = nullptr;
    delete m_mainWindow;
    delete m_context;
}

void Application::initialize()
{
    initServices();
    initUi();
}

void Application::initServices()
{
    Logger *logger = m_context->registerService<Logger>();
    m_context->initializeAll();
    LogStream(logger, Logger::Info, QStringLiteral("岚舟 AI 对话客户端启动..."));
    LogStream(logger, Logger::Info, QStringLiteral("Qt 版本: %1")).arg(QString::fromLatin1(qVersion()));
    LogStream(logger, Logger::Info, QStringLiteral("服务层初始化完成"));
}

void Application::initUi()
{
    Logger *logger = service<Logger>();
    LogStream(logger, Logger::Info, QStringLiteral("initUi: 开始创建 MainWindow"));
    delete m_mainWindow;
    m_mainWindow = new QWidget;
    m_mainWindow->setWindowTitle(QStringLiteral("岚舟"));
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
}

void Application::shutdown()
{
    m_context->shutdown();
}
