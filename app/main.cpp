#include "app/Application.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    QT_WARNING_POP

    QApplication qtApp(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Orvelle"));
    QApplication::setOrganizationDomain(QStringLiteral("orvelle.cn"));
    QApplication::setApplicationName(QStringLiteral("Quillmarsh"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QApplication::setApplicationDisplayName(QStringLiteral("岚舟"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Quillmarsh.ico")));

    int exitCode = 0;
    {
        Application application;
        application.initialize();
        application.show();
        exitCode = QApplication::exec();
        application.shutdown();
    }
    return exitCode;
}
