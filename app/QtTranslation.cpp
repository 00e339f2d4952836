/*
 * Loads Qt's Simplified Chinese translation into the application and makes zh_CN the default
 * locale.
 */
#include "app/QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

Platform::Result<QTranslator *> installQtTranslation(QCoreApplication *application, const QString &folder)
{
    // Parented to the application, so an installed translator lives as long as the application
    // does. When loading or installing fails, it is deleted here instead.
    auto *translator = new QTranslator(application);
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        const QString path = QDir(folder).filePath(name + QStringLiteral(".qm"));
        return Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("Qt 中文翻译未能加载: %1").arg(path), path};
    }
    return translator;
}

void useChineseLocale()
{
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    // Qt's own dialogs use the installed translation.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
}
