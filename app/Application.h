#pragma once

#include "framework/AppContext.h"
#include "toolkitui/SplashOptions.h"

#include <QObject>
#include <QPointer>
#include <QString>

class Logger;
class MainWindow;
namespace ToolkitUI {
class StartupSplash;
}

// Brings the program up and down in a fixed order and gives the user interface typed access to
// the services. The user interface reaches it through Application::s_instance.
class Application : public QObject
{
    Q_OBJECT
public:
    explicit Application(QObject *parent = nullptr);
    ~Application() override;

    void initialize();
    void initServices();
    void initUi();
    void show();
    void shutdown();

    // The registered service of class T, or null when it is missing, destroyed or no
    // Application exists. Never throws.
    template<typename T> static T *service()
    {
        if (!s_instance || !s_instance->m_context)
            return nullptr;
        QObject *object = s_instance->m_context->lookup(Framework::AppContext::typeKey(typeid(T)).constData());
        const QPointer<T> guarded(qobject_cast<T *>(object));
        return guarded.data();
    }

    static QString &contextText() { return s_instance->m_context->contextText(); }

    Framework::AppContext *context() const { return m_context; }
    MainWindow *mainWindow() const { return m_mainWindow; }

    static ToolkitUI::SplashOptions createSplashOptions();
    static bool isSplashEnabled() { return s_splashEnabled; }
    static void setSplashEnabled(bool enabled) { s_splashEnabled = enabled; }

    inline static Application *s_instance = nullptr;

private:
    void registerSettings(Logger *logger);

    inline static bool s_splashEnabled = true;

    Framework::AppContext *m_context = nullptr;
    MainWindow *m_mainWindow = nullptr;
    ToolkitUI::StartupSplash *m_splash = nullptr;
    QString m_settingsWarning;
};
