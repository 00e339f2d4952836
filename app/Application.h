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

    // False when start-up cannot go on (the person has been told why); the caller then ends.
    bool initialize();
    bool initServices();
    void initUi();
    void show();
    void shutdown();
    // Another start of this profile asked for the window: shown, restored and made active.
    void bringToFront();

    // The registered service of class T, or null when it is missing, destroyed or no
    // Application exists. Never throws.
    template<typename T> static T *service()
    {
        if (!s_context)
            return nullptr;
        QObject *object = s_context->lookup(Framework::AppContext::typeKey(typeid(T)).constData());
        const QPointer<T> guarded(qobject_cast<T *>(object));
        return guarded.data();
    }

    static QString &contextText() { return s_context->contextText(); }

    Framework::AppContext *context() const { return m_context; }
    MainWindow *mainWindow() const { return m_mainWindow; }

    static ToolkitUI::SplashOptions createSplashOptions();
    static bool isSplashEnabled() { return s_splashEnabled; }
    static void setSplashEnabled(bool enabled) { s_splashEnabled = enabled; }

    inline static Application *s_instance = nullptr;

private:
    // The registry of the living Application. The inline look-ups above go through it and never
    // touch the Application object itself, so the pages use them without linking this library.
    inline static Framework::AppContext *s_context = nullptr;

    bool registerSettings(Logger *logger);

    inline static bool s_splashEnabled = true;

    Framework::AppContext *m_context = nullptr;
    MainWindow *m_mainWindow = nullptr;
    ToolkitUI::StartupSplash *m_splash = nullptr;
    QString m_settingsWarning;
};
