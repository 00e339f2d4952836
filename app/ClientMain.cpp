#include "app/ClientMain.h"

#include "app/Application.h"
#include "app/QtTranslation.h"
#include "framework/crashguard/CrashGuard.h"
#include "framework/crashguard/SafeApplication.h"
#include "platform/SingleInstance.h"
#include "resources/AppResources.h"
#include "toolkitui/ThemeManager.h"

#include <QIcon>
#include <QStandardPaths>
#include <QtGlobal>

int runClient(int argc, char **argv, const std::function<void(Application &)> &afterShow)
{
    CrashGuard::installUnhandledExceptionFilter();
    CrashGuard::installMessageHandler();
    CrashGuard::installCrtHandlers();

    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QT_WARNING_POP

    SafeApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvelle"));
    QApplication::setOrganizationDomain(QStringLiteral("orvelle.cn"));
    QApplication::setApplicationName(QStringLiteral("Quillmarsh"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setApplicationDisplayName(QStringLiteral("岚舟"));
    // One process per profile: a second one would load the data and later write its own copy over
    // the first's changes. It hands its start to the running one before it reads or writes any of them.
    Platform::SingleInstance instance(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!instance.claim()) {
        instance.activateRunning();
        qInfo("岚舟已在此资料目录中运行，本次启动结束");
        return 0;
    }
    initAppResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Quillmarsh.ico")));
    useChineseLocale();
    // Without the translation the standard buttons stay English; the client starts all the same.
    const Platform::Result<QTranslator *> translation = installQtTranslation(&qtApp);
    if (!translation)
        qInfo("%s", qUtf8Printable(translation.failure().message));
    ToolkitUI::ThemeManager::instance()->initialize(&qtApp);

    int exitCode = 0;
    {
        Application application;
        QObject::connect(&instance, &Platform::SingleInstance::activationRequested, &application,
                         &Application::bringToFront);
        if (application.initialize()) {
            application.show();
            if (afterShow)
                afterShow(application);
            exitCode = CrashGuard::guardedExec();
        } else {
            exitCode = 1;
        }
        application.shutdown();
    }
    return exitCode;
}
